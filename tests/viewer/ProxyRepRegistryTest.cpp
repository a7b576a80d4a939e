/*
 * Tests the process-wide ProxyRepRegistry. KRO3DStreamingProxyRep::CreateRep registers a rep under
 * its (session id, id) pair, Find looks up that pair, and destroying the rep removes it from the
 * registry. Copy construction and assignment leave the registry untouched. Every rep is released
 * by the end of its test, so pairs that one test registers are free again for the next.
 */
#include <gtest/gtest.h>

#include "KROPtr.h"
#include "KRO3DStreamingProxyRep.h"
#include "proxy/ProxyRepRegistry.h"

namespace {

using ProxyPtr = KROPtr<KRO3DStreamingProxyRep>;

// Adopt takes over the creation reference. The result is null whenever CreateRep refuses, for
// example for an empty id or a pair that is already taken.
ProxyPtr Create(const char* sessionId, const char* id) {
  return ProxyPtr::Adopt(KRO3DStreamingProxyRep::CreateRep(sessionId, id));
}

KRO3DStreamingProxyRep* Find(const char* sessionId, const char* id) {
  return ProxyRepRegistry::Instance().Find(sessionId, id);
}

TEST(ProxyRepRegistry, EmptyIdsAreRefusedAndRegisterNothing) {
  EXPECT_FALSE(Create("", "a"));
  EXPECT_FALSE(Create("s", ""));
  EXPECT_EQ(Find("", "a"), nullptr);
  EXPECT_EQ(Find("s", ""), nullptr);
}

// Keys are compared exactly: a different session, or a different letter case in either id, makes a
// separate pair.
TEST(ProxyRepRegistry, APairBelongsToItsFirstRepAndKeysAreExact) {
  const ProxyPtr first = Create("s", "a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetSessionID().ToStdString(), "s");
  EXPECT_EQ(first->GetID().ToStdString(), "a");
  EXPECT_FALSE(Create("s", "a")) << "the pair is taken";
  EXPECT_EQ(Find("s", "a"), first.Get());

  const ProxyPtr otherSession = Create("t", "a");
  const ProxyPtr otherCase = Create("s", "A");
  ASSERT_TRUE(otherSession);
  ASSERT_TRUE(otherCase);
  EXPECT_EQ(Find("t", "a"), otherSession.Get());
  EXPECT_EQ(Find("s", "A"), otherCase.Get());
  EXPECT_EQ(Find("S", "a"), nullptr);
}

// Reset drops the only reference. The rep leaves the registry, and the same pair can then be
// created again.
TEST(ProxyRepRegistry, DestroyedRepsLeaveAndTheirSessionStartsAfresh) {
  ProxyPtr rep = Create("gone", "a");
  ASSERT_TRUE(rep);
  rep.Reset();
  EXPECT_EQ(Find("gone", "a"), nullptr);
  const ProxyPtr again = Create("gone", "a");
  ASSERT_TRUE(again);
  EXPECT_EQ(Find("gone", "a"), again.Get());
}

// The copy carries the id and both sub-element ids, but Find still returns the original, both
// while the copy lives and after it is destroyed.
TEST(ProxyRepRegistry, CopiesAreNeverRegistered) {
  const ProxyPtr original = Create("copies", "a");
  original->SetSubElementIDs({"e1", "e2"});
  {
    const ProxyPtr copy = ProxyPtr::Adopt(new KRO3DStreamingProxyRep(*original));
    EXPECT_EQ(copy->GetID().ToStdString(), "a");
    EXPECT_EQ(copy->GetSubElementIDs().size(), 2u);
    EXPECT_EQ(Find("copies", "a"), original.Get());
  }
  EXPECT_EQ(Find("copies", "a"), original.Get()) << "the copy's end leaves the original be";
}

// Assignment copies id "b" into renamed, yet the registry keeps renamed under "a" until it is
// destroyed, and "b" keeps pointing at model.
TEST(ProxyRepRegistry, ARepGivenOtherIdsStillLeavesWhenDestroyed) {
  ProxyPtr renamed = Create("assigned", "a");
  const ProxyPtr model = Create("assigned", "b");
  *renamed = *model;
  EXPECT_EQ(renamed->GetID().ToStdString(), "b");
  EXPECT_EQ(Find("assigned", "a"), renamed.Get()) << "assignment leaves the registry as it was";
  EXPECT_EQ(Find("assigned", "b"), model.Get());
  renamed.Reset();
  EXPECT_EQ(Find("assigned", "a"), nullptr);
  EXPECT_EQ(Find("assigned", "b"), model.Get());
}

}  // namespace
