/*
 * Stores a record as an ordered list of key and value pairs, one per key, behind a shared pointer
 * that copies share until one of them writes. Copying calls Share on the source, which sets its
 * shared_ flag; a write goes through OwnEntries, which copies the list only while another holder
 * still has it. Typed reads and writes funnel into Read and WriteValue, so a value is read back
 * only as the type it was written as. Nested records are stored as pointers to const Parameters,
 * copied into and out of the parent.
 */
#include "VOZ/Parameters.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>

namespace VOZ {

namespace {

// Stored records are dereferenced without checks when read, compared or encoded.
bool HoldsNullRecord(const ParameterValue& value) {
  if (const auto* nested = std::get_if<RecordValue>(&value)) return !nested->record;
  const auto* array = std::get_if<RecordArrayValue>(&value);
  return array && std::ranges::any_of(array->records, [](const auto& record) { return !record; });
}

}  // namespace

// The source is marked shared too, so whichever of the two writes first makes its own copy.
Parameters::Parameters(const Parameters& other)
    : entries_(other.Share()), shared_(entries_ != nullptr) {}

// The flag travels with the pointer and the source keeps neither, so a moved-from record reads as
// empty.
Parameters::Parameters(Parameters&& other) noexcept
    : entries_(std::move(other.entries_)),
      shared_(other.shared_.exchange(false, std::memory_order_relaxed)) {}

Parameters& Parameters::operator=(const Parameters& other) {
  entries_ = other.Share();
  shared_.store(entries_ != nullptr, std::memory_order_relaxed);
  return *this;
}

Parameters& Parameters::operator=(Parameters&& other) noexcept {
  entries_ = std::move(other.entries_);
  shared_.store(other.shared_.exchange(false, std::memory_order_relaxed),
                std::memory_order_relaxed);
  return *this;
}

template <typename T>
HRESULT Parameters::Write(const std::string& key, T value) {
  // in_place_type picks the alternative by T itself, so a value is stored as exactly the type its
  // writer names.
  return WriteValue(key, ParameterValue(std::in_place_type<T>, std::move(value)));
}

template <typename T>
HRESULT Parameters::Read(const std::string& key, T& value) const {
  const ParameterValue* stored = Find(key);
  // Exact type only: a value written by WriteUint32 and read with ReadUint64 gives E_FAIL and
  // leaves value untouched.
  const T* typed = stored ? std::get_if<T>(stored) : nullptr;
  if (!typed) return E_FAIL;
  value = *typed;
  return S_OK;
}

template <typename Record>
const Record* Parameters::FindRecord(const std::string& property,
                                     const std::string& typeKey) const {
  const ParameterValue* stored = Find(property);
  const Record* record = stored ? std::get_if<Record>(stored) : nullptr;
  // A record of the right kind under another type key counts as absent; plain nested records use
  // the empty type key.
  return record && record->typeKey == typeKey ? record : nullptr;
}

HRESULT Parameters::WriteValue(const std::string& key, ParameterValue value) {
  // Checked before OwnEntries, so a refused write neither allocates nor copies the entries.
  if (key.empty() || HoldsNullRecord(value)) return E_INVALIDARG;
  std::vector<Entry>& entries = OwnEntries();
  // A new key goes to the end and an existing one is replaced in place, so keys stay unique and in
  // insertion order.
  auto existing = std::find_if(entries.begin(), entries.end(),
                               [&key](const Entry& entry) { return entry.first == key; });
  if (existing == entries.end()) {
    entries.emplace_back(key, std::move(value));
  } else {
    existing->second = std::move(value);
  }
  return S_OK;
}

HRESULT Parameters::WriteBool(const std::string& key, bool value) {
  return Write(key, value);
}
HRESULT Parameters::WriteUint8(const std::string& key, uint8_t value) {
  return Write(key, value);
}
HRESULT Parameters::WriteUint16(const std::string& key, uint16_t value) {
  return Write(key, value);
}
HRESULT Parameters::WriteUint32(const std::string& key, uint32_t value) {
  return Write(key, value);
}
HRESULT Parameters::WriteInt32(const std::string& key, int32_t value) {
  return Write(key, value);
}
HRESULT Parameters::WriteUint64(const std::string& key, uint64_t value) {
  return Write(key, value);
}
HRESULT Parameters::WriteFloat(const std::string& key, float value) {
  return Write(key, value);
}
HRESULT Parameters::WriteDouble(const std::string& key, double value) {
  return Write(key, value);
}
HRESULT Parameters::WriteString(const std::string& key, const std::string& value) {
  return Write(key, value);
}
HRESULT Parameters::WriteStringArray(const std::string& key,
                                     const std::vector<std::string>& value) {
  return Write(key, value);
}
HRESULT Parameters::WriteUint32Array(const std::string& key, const std::vector<uint32_t>& value) {
  return Write(key, value);
}
HRESULT Parameters::WriteInt32Array(const std::string& key, const std::vector<int32_t>& value) {
  return Write(key, value);
}
HRESULT Parameters::WriteUint8Array(const std::string& key, const std::vector<uint8_t>& value) {
  return Write(key, value);
}
HRESULT Parameters::WriteDoubleArray(const std::string& key, const std::vector<double>& value) {
  return Write(key, value);
}
HRESULT Parameters::WriteBuffer(const std::string& key, const Vorn::Binary& value) {
  return Write(key, value);
}
HRESULT Parameters::WriteParameters(const std::string& key, const Parameters& value) {
  return WriteObjectPrivate(key, "", value);
}

HRESULT Parameters::ReadBool(const std::string& key, bool& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadUint8(const std::string& key, uint8_t& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadUint16(const std::string& key, uint16_t& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadUint32(const std::string& key, uint32_t& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadInt32(const std::string& key, int32_t& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadUint64(const std::string& key, uint64_t& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadFloat(const std::string& key, float& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadDouble(const std::string& key, double& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadString(const std::string& key, std::string& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadStringArray(const std::string& key, std::vector<std::string>& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadUint32Array(const std::string& key, std::vector<uint32_t>& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadInt32Array(const std::string& key, std::vector<int32_t>& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadUint8Array(const std::string& key, std::vector<uint8_t>& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadDoubleArray(const std::string& key, std::vector<double>& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadBuffer(const std::string& key, Vorn::Binary& value) const {
  return Read(key, value);
}
HRESULT Parameters::ReadParameters(const std::string& key, Parameters& value) const {
  return ReadParameters(key, "", value);
}

HRESULT Parameters::WriteObjectPrivate(const std::string& property, const std::string& typeKey,
                                       const Parameters& nested) {
  // The nested record is copied into a new const Parameters, which shares its entries with nested
  // until either writes.
  return Write(property, RecordValue{typeKey, std::make_shared<const Parameters>(nested)});
}

HRESULT Parameters::WriteObjectArrayPrivate(const std::string& property, const std::string& typeKey,
                                            std::vector<std::unique_ptr<Parameters>> records) {
  // The records' ownership moves into the stored array; none is copied.
  return Write(property, RecordArrayValue{typeKey,
                                          {std::make_move_iterator(records.begin()),
                                           std::make_move_iterator(records.end())}});
}

HRESULT Parameters::ReadParameters(const std::string& property, const std::string& typeKey,
                                   Parameters& nested) const {
  const auto* stored = FindRecord<RecordValue>(property, typeKey);
  if (!stored) return E_FAIL;
  // Holding the record keeps it alive when nested is the parent being overwritten.
  const auto record = stored->record;
  nested = *record;
  return S_OK;
}

HRESULT Parameters::ReadParametersArray(const std::string& property, const std::string& typeKey,
                                        std::vector<std::unique_ptr<Parameters>>& records) const {
  const auto* stored = FindRecord<RecordArrayValue>(property, typeKey);
  if (!stored) return E_FAIL;
  // Records are appended to whatever records already holds; each new Parameters shares its entries
  // with the stored one.
  for (const auto& record : stored->records) {
    records.push_back(std::make_unique<Parameters>(*record));
  }
  return S_OK;
}

Parameters Parameters::CreateEmptyParameters() const {
  return {};
}

std::unique_ptr<Parameters> Parameters::NewEmptyParameters() const {
  return std::make_unique<Parameters>();
}

bool Parameters::Has(const std::string& key) const {
  return Find(key) != nullptr;
}

size_t Parameters::GetCount() const {
  return GetEntries().size();
}

std::vector<std::string> Parameters::GetKeys() const {
  std::vector<std::string> keys;
  keys.reserve(GetCount());
  for (const auto& entry : GetEntries()) keys.push_back(entry.first);
  return keys;
}

const std::vector<Parameters::Entry>& Parameters::GetEntries() const {
  static const std::vector<Entry> kNone;
  // An empty record has no list at all; the static empty one lets readers skip null checks.
  return entries_ ? *entries_ : kNone;
}

std::shared_ptr<std::vector<Parameters::Entry>> Parameters::Share() const {
  // An empty record has nothing to share, so its flag stays clear.
  if (entries_) shared_.store(true, std::memory_order_relaxed);
  return entries_;
}

// Only an owner that shares with nobody may write in place. A copy of this very record is made
// before this write or races with it anyway, so an unshared record needs no more. Once shared,
// taking a reference is an atomic step ordered after every other holder's letting go, so a copy
// just dropped on another thread has finished reading when the count shows this record alone.
std::vector<Parameters::Entry>& Parameters::OwnEntries() {
  if (!entries_) {
    entries_ = std::make_shared<std::vector<Entry>>();
  } else if (shared_.load(std::memory_order_relaxed)) {
    // The local pointer adds one to the count, so this record alone reads 2; e.g. this record plus
    // one live copy reads 3, and the entries are copied before writing.
    const std::shared_ptr<std::vector<Entry>> reference = entries_;
    if (reference.use_count() > 2) entries_ = std::make_shared<std::vector<Entry>>(*reference);
  }
  // Either way this record now holds its entries alone, until Share marks it again.
  shared_.store(false, std::memory_order_relaxed);
  return *entries_;
}

const ParameterValue* Parameters::Find(const std::string& key) const {
  for (const Entry& entry : GetEntries()) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

HRESULT Parameters::Assign(std::vector<Entry> entries) {
  // The views point into the entries' own keys, which stay put until entries is moved below.
  std::unordered_set<std::string_view> keys;
  keys.reserve(entries.size());
  for (const Entry& entry : entries) {
    // Any empty key, null nested record or repeated key refuses the whole list, and the record
    // keeps its old entries.
    if (entry.first.empty() || HoldsNullRecord(entry.second) || !keys.insert(entry.first).second) {
      return E_INVALIDARG;
    }
  }
  // An empty list is stored as no list, the same as a new record.
  entries_ = entries.empty() ? nullptr : std::make_shared<std::vector<Entry>>(std::move(entries));
  shared_.store(false, std::memory_order_relaxed);
  return S_OK;
}

bool Parameters::operator==(const Parameters& other) const {
  // Keys are unique, so equal counts plus every key of this found with an equal value in other
  // means the same entries, whatever their order.
  return GetCount() == other.GetCount() &&
         std::ranges::all_of(GetEntries(), [&other](const Entry& entry) {
           const ParameterValue* theirs = other.Find(entry.first);
           return theirs && *theirs == entry.second;
         });
}

}  // namespace VOZ
