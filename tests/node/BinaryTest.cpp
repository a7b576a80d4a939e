/*
 * Checks how Vorn::Binary keeps its bytes alive. It covers adopted bytes with a release function,
 * copies made by Binary::Copy, the owner handle from GetOwner, and a shared_ptr given at
 * construction. Copies and assignments of an adopting Binary share one release. releaseCount
 * counts calls to CountingRelease, which also frees the array.
 */
#include "Vorn/Binary.h"

#include <gtest/gtest.h>

namespace {

// Global, so each test that reads it resets it first.
int releaseCount = 0;

void CountingRelease(char* data) {
  ++releaseCount;
  Vorn::deallocateArrayChar(data);
}

TEST(NodeBinaryTest, AdoptedBytesAreReleasedOnceAfterTheLastCopy) {
  releaseCount = 0;
  auto* bytes = new char[4]{'a', 'b', 'c', 'd'};
  {
    std::optional<Vorn::Binary> copy;
    {
      // The three-argument form adopts `bytes` and calls the release function once no Binary holds
      // them.
      const Vorn::Binary adopted(bytes, 4, CountingRelease);
      copy = adopted;
      // The copy refers to the adopted bytes themselves, not a duplicate.
      EXPECT_EQ(copy->GetData(), reinterpret_cast<const unsigned char*>(bytes));
    }
    // `adopted` is gone, but `copy` still holds the bytes, so no release yet.
    EXPECT_EQ(releaseCount, 0);
    Vorn::Binary assigned;
    assigned = *copy;
    copy.reset();
    // `assigned` is now the last holder.
    EXPECT_EQ(releaseCount, 0);
  }
  // Destroying `assigned` at the scope end releases the bytes, exactly once.
  EXPECT_EQ(releaseCount, 1);
}

TEST(NodeBinaryTest, CopyOwnsItsBytes) {
  std::string source = "bytes";
  const Vorn::Binary copy = Vorn::Binary::Copy(source.data(), source.size());
  // Changed after the copy; the copy keeps "bytes" at its own address.
  source[0] = 'X';
  EXPECT_EQ(copy, Vorn::Binary::Copy("bytes", 5));
  EXPECT_NE(copy.GetData(), reinterpret_cast<const unsigned char*>(source.data()));
}

// What a picture made of the bytes holds instead of the Binary.
TEST(NodeBinaryTest, ItsOwnerKeepsTheBytesAliveWithoutIt) {
  std::shared_ptr<const void> owner;
  const unsigned char* bytes = nullptr;
  {
    const Vorn::Binary copy = Vorn::Binary::Copy("bytes", 5);
    // The owner and raw pointer outlive the Binary; the owner alone keeps the bytes readable.
    owner = copy.GetOwner();
    bytes = copy.GetData();
  }
  ASSERT_TRUE(owner);
  EXPECT_EQ(bytes[4], 's');  // a use after free under ASan
  // A default Binary has no owner.
  EXPECT_FALSE(Vorn::Binary().GetOwner());
}

TEST(NodeBinaryTest, SharedBytesLiveAsLongAsTheBinary) {
  auto owner = std::make_shared<std::vector<unsigned char>>(std::vector<unsigned char>{1, 2, 3});
  // Covers one byte in the middle of the vector, with the vector's shared_ptr as owner. After the
  // test's own reference is dropped, the watcher shows the Binary still keeps the vector alive.
  const Vorn::Binary middle(owner, owner->data() + 1, 1);
  std::weak_ptr<std::vector<unsigned char>> watcher = owner;
  owner.reset();
  EXPECT_FALSE(watcher.expired());
  EXPECT_EQ(middle.GetData()[0], 2);
}

}  // namespace
