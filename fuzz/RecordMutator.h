/*
 * Makes one random change to a VOZ::Parameters record, driven by a caller-seeded minstd_rand, so
 * the same seed and record give the same change. Mutate picks what happens: it may swap a value
 * for another of the same type through Mutated, drop an entry, give a key a value of any type, or
 * add one of the handler keys. Mutated recurses into nested records and record arrays by calling
 * Mutate again with depth + 1. Replacement values come from Integer, Real and Word, mostly from
 * fixed tables and sometimes from a small random range. Nested records are copied before they
 * change, so records shared through shared_ptr elsewhere keep their contents.
 */
#pragma once
// Mutations of a decoded record that keep it a record: byte mutations of an encoded record mostly
// break its msgpack framing, so that the node refuses it before any handler runs. These change
// one value to a telling one of its type (a limit, a sign bit, NaN, a word the handlers compare
// with), give a key another type, drop a key or add a known one, at any depth.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "VOZ/Parameters.h"

namespace RecordMutator {

using Random = std::minstd_rand;

// Returns an index in [0, count), or 0 for a count of 0; callers that index with it must check for
// emptiness themselves, as Mutate does.
inline std::size_t Below(Random& random, std::size_t count) {
  return count == 0 ? 0 : random() % count;
}

inline std::uint64_t Integer(Random& random) {
  static const std::uint64_t kValues[] = {0,
                                          1,
                                          2,
                                          3,
                                          7,
                                          8,
                                          31,
                                          32,
                                          47,
                                          48,
                                          63,
                                          64,
                                          96,
                                          97,
                                          127,
                                          128,
                                          255,
                                          256,
                                          8191,
                                          8192,
                                          8193,
                                          0x7fff,
                                          0x8000,
                                          0xffff,
                                          0x10000,
                                          0x7fffffff,
                                          0x80000000,
                                          0xfffffffe,
                                          0xffffffff,
                                          0x7fffffffffffffff,
                                          0x8000000000000000,
                                          ~std::uint64_t{0}};
  // One call in four returns 0 to 199 instead of a table entry; the test and the value each draw
  // from the generator.
  if (random() % 4 == 0) return random() % 200;
  return kValues[Below(random, std::size(kValues))];
}

inline double Real(Random& random) {
  static const double kValues[] = {0,
                                   -0.0,
                                   1,
                                   -1,
                                   0.5,
                                   1e-9,
                                   1e-45,
                                   0.1,
                                   179.99,
                                   180,
                                   3600,
                                   3600.5,
                                   1e30,
                                   -1e30,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()};
  // One call in four gives a tenth-step value from -100.0 to 100.0: a draw of 1537 gives (1537 -
  // 1000) / 10 = 53.7.
  if (random() % 4 == 0) return (static_cast<double>(random() % 2001) - 1000) / 10;
  return kValues[Below(random, std::size(kValues))];
}

inline std::string Word(Random& random) {
  static const char* const kWords[] = {"",
                                       "inside",
                                       "intersect",
                                       "outside",
                                       "outside_intersect",
                                       "subelements_inside",
                                       "subelements_visible_inside",
                                       "subelements_intersect",
                                       "subelements_visible_intersect",
                                       "dualmode",
                                       "polygon",
                                       "No",
                                       "Loop",
                                       "PingPong",
                                       "visu_mode",
                                       "none",
                                       "DefaultAmbiance",
                                       "Studio",
                                       "Night",
                                       "White",
                                       "connected",
                                       "peer-1",
                                       "peer-2",
                                       "v=0\r\n",
                                       "boxes.obj",
                                       "BoxA",
                                       "BoxB",
                                       "BoxC",
                                       "0",
                                       "1",
                                       "46",
                                       "47",
                                       "18446744073709551615",
                                       "\xff\xfe",
                                       "\xe2\x82",
                                       "{}",
                                       "{\"Frame_00000\":{}}",
                                       "[]",
                                       "1e400"};
  // One call in sixteen gives a run of 1 to 3000 'x' characters instead of a table word.
  if (random() % 16 == 0) return std::string(1 + Below(random, 3000), 'x');
  return kWords[Below(random, std::size(kWords))];
}

// Keys the handlers read, for adding to records that lack them.
inline const char* Key(Random& random) {
  static const char* const kKeys[] = {"width",
                                      "height",
                                      "timestamp",
                                      "camera",
                                      "kind",
                                      "origin",
                                      "direction",
                                      "up",
                                      "angle",
                                      "nearDistance",
                                      "farDistance",
                                      "focusDistance",
                                      "automaticClipping",
                                      "aperture",
                                      "blades",
                                      "bladeRotation",
                                      "positionX",
                                      "positionY",
                                      "addModifier",
                                      "showHighlight",
                                      "selectionType",
                                      "selectionPoints",
                                      "repIds",
                                      "subElementIndices",
                                      "show",
                                      "texts",
                                      "ambiance",
                                      "viewmode",
                                      "showSpace",
                                      "pickingMode",
                                      "objectType",
                                      "iceState",
                                      "nbStat",
                                      "clientStat",
                                      "quality",
                                      "extension",
                                      "frameIds",
                                      "loop",
                                      "timeBetweenFrames",
                                      "pause",
                                      "id",
                                      "peerId",
                                      "sdp",
                                      "sdpMLineIndex",
                                      "candidate"};
  // Each key is equally likely; the chosen key may already be in the record, in which case Mutate
  // overwrites it with a value of any type.
  return kKeys[Below(random, std::size(kKeys))];
}

// Declared ahead because Mutated and Mutate call each other for nested records.
inline void Mutate(VOZ::Parameters& record, Random& random, int depth);

template <class T>
void MutateArray(std::vector<T>& values, Random& random, T (*make)(Random&)) {
  // The four cases append, drop the last, replace one at random, or grow the array. On an empty
  // vector the drop and replace cases do nothing.
  switch (random() % 4) {
    case 0:
      values.push_back(make(random));
      break;
    case 1:
      if (!values.empty()) values.pop_back();
      break;
    case 2:
      if (!values.empty()) values[Below(random, values.size())] = make(random);
      break;
    default:
      values.insert(values.end(), values.begin(), values.end());
      break;
  }
}

// Picks one of eight kinds with equal odds, so the value's type usually differs from the old one.
// Under C++20 the int32 cast wraps: 0xffffffff becomes -1 and 0x80000000 the int32 minimum.
inline VOZ::ParameterValue AnyValue(Random& random) {
  switch (random() % 8) {
    case 0:
      return random() % 2 == 0;
    case 1:
      return static_cast<std::uint32_t>(Integer(random));
    case 2:
      return static_cast<std::int32_t>(Integer(random));
    case 3:
      return Integer(random);
    case 4:
      return static_cast<float>(Real(random));
    case 5:
      return Word(random);
    case 6:
      return std::vector<std::uint32_t>{static_cast<std::uint32_t>(Integer(random)),
                                        static_cast<std::uint32_t>(Integer(random))};
    default:
      return std::vector<double>{Real(random), Real(random), Real(random)};
  }
}

inline VOZ::ParameterValue Mutated(const VOZ::ParameterValue& value, Random& random, int depth) {
  return std::visit(
      [&](const auto& current) -> VOZ::ParameterValue {
        using T = std::decay_t<decltype(current)>;
        // bool must be tested before the integral branch, since std::is_integral_v<bool> is true;
        // otherwise a bool would get an Integer cast to bool instead of a flip.
        if constexpr (std::is_same_v<T, bool>) {
          return !current;
        } else if constexpr (std::is_integral_v<T>) {
          // The table value is cast to the held type, so 0x80000000 in an std::int32_t becomes the
          // negative minimum.
          return static_cast<T>(Integer(random));
        } else if constexpr (std::is_floating_point_v<T>) {
          return static_cast<T>(Real(random));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Word(random);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          T values = current;
          MutateArray<std::string>(values, random, &Word);
          return values;
        } else if constexpr (std::is_same_v<T, std::vector<std::uint32_t>> ||
                             std::is_same_v<T, std::vector<std::int32_t>> ||
                             std::is_same_v<T, std::vector<std::uint8_t>>) {
          using Element = typename T::value_type;
          T values = current;
          MutateArray<Element>(values, random,
                               [](Random& r) { return static_cast<Element>(Integer(r)); });
          return values;
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          T values = current;
          MutateArray<double>(values, random, &Real);
          return values;
        } else if constexpr (std::is_same_v<T, VOZ::RecordValue>) {
          // The nested record is dereferenced, so a RecordValue must hold one. The copy is
          // mutated, not the record other holders share.
          auto nested = std::make_shared<VOZ::Parameters>(*current.record);
          Mutate(*nested, random, depth + 1);
          // One time in sixteen the type key is cleared, so handlers see a nested record of no
          // stated type.
          return VOZ::RecordValue{random() % 16 == 0 ? std::string() : current.typeKey,
                                  std::move(nested)};
        } else if constexpr (std::is_same_v<T, VOZ::RecordArrayValue>) {
          VOZ::RecordArrayValue array = current;
          // An empty array, or one time in four, gains an element: a fresh empty record, or the
          // same pointer as an existing element. Otherwise the array loses one element one time in
          // four. In the remaining cases one element is copied, mutated and put back in place of
          // its pointer.
          if (array.records.empty() || random() % 4 == 0) {
            array.records.push_back(array.records.empty()
                                        ? std::make_shared<VOZ::Parameters>()
                                        : array.records[Below(random, array.records.size())]);
          } else if (random() % 4 == 0) {
            array.records.erase(array.records.begin() +
                                static_cast<std::ptrdiff_t>(Below(random, array.records.size())));
          } else {
            auto& chosen = array.records[Below(random, array.records.size())];
            auto nested = std::make_shared<VOZ::Parameters>(*chosen);
            Mutate(*nested, random, depth + 1);
            chosen = std::move(nested);
          }
          return array;
        } else {
          // Any other held type is swapped for a value of a random kind.
          return AnyValue(random);
        }
      },
      value);
}

// One change somewhere in record.
inline void Mutate(VOZ::Parameters& record, Random& random, int depth) {
  const std::vector<VOZ::Parameters::Entry>& entries = record.GetEntries();
  // An empty record, or a depth beyond 4, forces choice 9, which only adds a key. This keeps
  // entries from being indexed when empty and stops the recursion. Otherwise the odds are 7 in 10
  // to mutate a value and 1 in 10 each to drop, retype or add.
  const unsigned choice = entries.empty() || depth > 4 ? 9 : random() % 10;
  if (choice < 7) {
    const VOZ::Parameters::Entry& entry = entries[Below(random, entries.size())];
    record.WriteValue(entry.first, Mutated(entry.second, random, depth));
  } else if (choice == 7) {
    const std::size_t dropped = Below(random, entries.size());
    // The record is rebuilt from every entry but the dropped one, in their old order.
    VOZ::Parameters kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i != dropped) kept.WriteValue(entries[i].first, entries[i].second);
    }
    record = std::move(kept);
  } else if (choice == 8) {
    // The key keeps its name but gets a value of a random kind, which may happen to match its old
    // type.
    record.WriteValue(entries[Below(random, entries.size())].first, AnyValue(random));
  } else {
    record.WriteValue(Key(random), AnyValue(random));
  }
}

}  // namespace RecordMutator
