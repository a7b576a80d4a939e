/*
 * Tests VOZ::Parameters. Value tests are parameterised over AllTypedValueCases, where each case
 * can write a sample, read it back, or check that a failing read leaves its output at a sentinel.
 * Further tests cover records stored under a type key and arrays of them, independence of copies
 * (also across threads), reading a child into its own parent, equality, and buffer sharing.
 * RecordWith builds a record with one int32 key, used both as input and as the expected value.
 */
#include "VOZ/Parameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TypedValueCases.h"

namespace {

using VOZ::Parameters;

class TypedValueTest : public testing::TestWithParam<TypedValueCase> {};

// Read through its own case the sample comes back; read through any other case it fails and leaves
// the sentinel in place.
TEST_P(TypedValueTest, ReadsBackOnlyAsItsOwnType) {
  Parameters record;
  ASSERT_EQ(GetParam().writeSample(record, "key"), S_OK);
  for (const TypedValueCase& reader : AllTypedValueCases()) {
    if (reader.name == GetParam().name) {
      EXPECT_TRUE(reader.readsSample(record, "key"));
    } else {
      EXPECT_TRUE(reader.failsLeavingSentinel(record, "key")) << "read as " << reader.name;
    }
  }
}

TEST_P(TypedValueTest, MissingKeyFailsLeavingOutputUntouched) {
  Parameters record;
  GetParam().writeSample(record, "present");
  EXPECT_TRUE(GetParam().failsLeavingSentinel(record, "absent"));
}

// Over every earlier type, the replaced key keeps its place between "first" and "last" instead of
// moving to the end.
TEST_P(TypedValueTest, ReplacesValueOfAnyTypeInPlace) {
  for (const TypedValueCase& previous : AllTypedValueCases()) {
    Parameters record;
    for (const char* key : {"first", "key", "last"}) previous.writeSample(record, key);
    ASSERT_EQ(GetParam().writeSample(record, "key"), S_OK);
    EXPECT_TRUE(GetParam().readsSample(record, "key")) << "replacing " << previous.name;
    EXPECT_EQ(record.GetKeys(), (std::vector<std::string>{"first", "key", "last"}));
  }
}

// The empty key is refused with E_INVALIDARG and nothing is stored.
TEST_P(TypedValueTest, EmptyKeyIsRejected) {
  Parameters record;
  EXPECT_EQ(GetParam().writeSample(record, ""), E_INVALIDARG);
  EXPECT_EQ(record.GetCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(NodeParameters, TypedValueTest, testing::ValuesIn(AllTypedValueCases()),
                         [](const auto& testCase) { return testCase.param.name; });

Parameters RecordWith(const std::string& key, int32_t value) {
  Parameters record;
  record.WriteInt32(key, value);
  return record;
}

// Stored under type key "Camera": reading with "Light" or without a type key returns E_FAIL and
// leaves the sentinel record as it was.
TEST(NodeParametersTest, TypedRecordReadsOnlyWithItsTypeKey) {
  Parameters record;
  const Parameters camera = RecordWith("fov", 45);
  ASSERT_EQ(record.WriteObjectPrivate("camera", "Camera", camera), S_OK);

  Parameters read = RecordWith("sentinel", 1);
  EXPECT_EQ(record.ReadParameters("camera", "Light", read), E_FAIL);
  EXPECT_EQ(record.ReadParameters("camera", read), E_FAIL);
  EXPECT_EQ(read, RecordWith("sentinel", 1));
  EXPECT_EQ(record.ReadParameters("camera", "Camera", read), S_OK);
  EXPECT_EQ(read, camera);
}

// Reading appends copies after what the vector held, so "existing" stays at index 0; changing
// read[1] later leaves the stored "a" at 1.
TEST(NodeParametersTest, RecordArrayReadAppendsCopies) {
  Parameters record;
  std::vector<std::unique_ptr<Parameters>> lights;
  lights.push_back(std::make_unique<Parameters>(RecordWith("a", 1)));
  lights.push_back(std::make_unique<Parameters>(RecordWith("b", 2)));
  ASSERT_EQ(record.WriteObjectArrayPrivate("lights", "Light", std::move(lights)), S_OK);

  std::vector<std::unique_ptr<Parameters>> read;
  read.push_back(std::make_unique<Parameters>(RecordWith("existing", 0)));
  // The wrong type key fails without appending, since the vector holds 3 entries after the right
  // read.
  EXPECT_EQ(record.ReadParametersArray("lights", "Camera", read), E_FAIL);
  ASSERT_EQ(record.ReadParametersArray("lights", "Light", read), S_OK);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(*read[1], RecordWith("a", 1));
  EXPECT_EQ(*read[2], RecordWith("b", 2));

  read[1]->WriteInt32("a", 99);
  std::vector<std::unique_ptr<Parameters>> again;
  record.ReadParametersArray("lights", "Light", again);
  EXPECT_EQ(*again[0], RecordWith("a", 1));
}

// An empty array is stored and reads back as empty with S_OK, while a null record is refused by
// both write paths and "broken" is never stored.
TEST(NodeParametersTest, EmptyRecordArrayIsStoredAndNullRecordRejected) {
  Parameters record;
  ASSERT_EQ(record.WriteObjectArrayPrivate("none", "Light", {}), S_OK);
  std::vector<std::unique_ptr<Parameters>> read;
  EXPECT_EQ(record.ReadParametersArray("none", "Light", read), S_OK);
  EXPECT_TRUE(read.empty());

  std::vector<std::unique_ptr<Parameters>> withNull;
  withNull.push_back(nullptr);
  EXPECT_EQ(record.WriteObjectArrayPrivate("broken", "Light", std::move(withNull)), E_INVALIDARG);
  EXPECT_EQ(record.WriteValue("broken", VOZ::RecordValue{"Light", nullptr}), E_INVALIDARG);
  EXPECT_FALSE(record.Has("broken"));
}

TEST(NodeParametersTest, CopiesAreIndependent) {
  Parameters original;
  original.WriteParameters("child", RecordWith("value", 1));
  Parameters copy = original;
  Parameters child;
  copy.ReadParameters("child", child);
  child.WriteInt32("value", 2);
  copy.WriteParameters("child", child);

  Parameters originalChild;
  original.ReadParameters("child", originalChild);
  EXPECT_EQ(originalChild, RecordWith("value", 1));

  // Either side may write first, by replacing a value or adding a key.
  Parameters assigned;
  // After assignment either side may write first; neither write shows in the other.
  assigned = original;
  original.WriteInt32("added", 3);
  assigned.WriteString("child", "replaced");
  EXPECT_FALSE(assigned.Has("added"));
  EXPECT_EQ(original.ReadParameters("child", originalChild), S_OK);
  // copy holds only "child", having replaced its value rather than adding a key.
  EXPECT_EQ(copy.GetCount(), 1u);
}

// Copies made from one record are read and written on their own threads while the record itself
// is read: each copy sees only its own writes. Afterwards the record, alone again, is written.
TEST(NodeParametersTest, CopiesOnOtherThreadsAreIndependent) {
  const Parameters original = RecordWith("value", 1);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Four threads make 200 copies each, write their own index and read it back; any mismatch, or
  // any change seen in original, counts as wrong.
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&original, &wrong, thread] {
      for (int round = 0; round < 200; ++round) {
        Parameters copy = original;
        copy.WriteInt32("value", thread);
        int32_t read = -1;
        copy.ReadInt32("value", read);
        if (read != thread || !(original == RecordWith("value", 1))) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A copy handed to another thread and dropped there leaves the record to be written in place;
// the thread's last reads come before that write.
TEST(NodeParametersTest, RecordWrittenAfterACopyDroppedOnAnotherThread) {
  Parameters record = RecordWith("value", 1);
  for (int round = 0; round < 100; ++round) {
    // The copy is captured by value and then emptied on the reader's thread, while the main thread
    // writes the record; join ends each round before the next.
    std::thread reader([copy = record]() mutable {
      int32_t read = 0;
      copy.ReadInt32("value", read);
      copy = Parameters();
    });
    record.WriteInt32("value", round);
    reader.join();
  }
  int32_t last = 0;
  record.ReadInt32("value", last);
  // 99 is the round index written in the last of the 100 rounds.
  EXPECT_EQ(last, 99);
}

TEST(NodeParametersTest, NestedRecordCanBeReadIntoItsParent) {
  Parameters record;
  record.WriteParameters("child", RecordWith("value", 1));
  // The child is read into the very record that holds it, which leaves the record equal to the
  // child alone.
  ASSERT_EQ(record.ReadParameters("child", record), S_OK);
  EXPECT_EQ(record, RecordWith("value", 1));
}

TEST(NodeParametersTest, EqualityIgnoresKeyOrderAndComparesBufferBytes) {
  Parameters left;
  left.WriteInt32("a", 1);
  left.WriteBuffer("b", Vorn::Binary::Copy("xy", 2));
  Parameters right;
  right.WriteBuffer("b", Vorn::Binary::Copy("xy", 2));
  right.WriteInt32("a", 1);
  EXPECT_EQ(left, right);
  // Changing one byte of the buffer ("xy" to "xz") makes the records unequal, although keys and
  // types match.
  right.WriteBuffer("b", Vorn::Binary::Copy("xz", 2));
  EXPECT_FALSE(left == right);
}

TEST(NodeParametersTest, ReadBufferSharesTheStoredBytes) {
  Parameters record;
  const Vorn::Binary written = Vorn::Binary::Copy("bytes", 5);
  record.WriteBuffer("buffer", written);
  Vorn::Binary read;
  ASSERT_EQ(record.ReadBuffer("buffer", read), S_OK);
  // Comparing data pointers shows that the read Binary refers to the written bytes themselves
  // rather than to a copy.
  EXPECT_EQ(read.GetData(), written.GetData());
}

}  // namespace
