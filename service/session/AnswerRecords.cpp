/*
 * Writes service values into an answer as typed VOZ::Parameters sub-records: cameras as
 * "VisVOZCamera", rep paths as "VisVOZRepPath" either singly or in arrays, and key/value pairs as
 * plain "Parameters" records. One builder, RepPathRecord, makes both rep path forms, so a single
 * path and an array element carry the same fields.
 */
#include "session/AnswerRecords.h"

#include <cstdint>
#include <memory>

namespace Service {

namespace {

std::vector<double> ToArray(Vec3 v) {
  return {v.x, v.y, v.z};
}

std::unique_ptr<VOZ::Parameters> RepPathRecord(const RepPath& path) {
  auto record = std::make_unique<VOZ::Parameters>();
  // Each path is written as its two arrays as they stand: the ids from the root and the
  // sub-element indices.
  record->WriteStringArray("repIds", path.repIds);
  record->WriteInt32Array("subElementIndices", path.subElementIndices);
  return record;
}

}  // namespace

void WriteCamera(VOZ::Parameters& answer, const std::string& key, const ViewCamera& camera) {
  VOZ::Parameters record;
  // kind 0 marks a perspective camera and 1 any other.
  record.WriteUint8("kind", camera.perspective ? 0 : 1);
  record.WriteDoubleArray("origin", ToArray(camera.origin));
  record.WriteDoubleArray("direction", ToArray(camera.direction));
  record.WriteDoubleArray("up", ToArray(camera.up));
  record.WriteBool("automaticClipping", camera.automaticClipping);
  // Distances and the angle go out as float, so double values keep only about seven significant
  // digits.
  record.WriteFloat("nearDistance", static_cast<float>(camera.nearDistance));
  record.WriteFloat("farDistance", static_cast<float>(camera.farDistance));
  record.WriteFloat("focusDistance", static_cast<float>(camera.focusDistance));
  record.WriteFloat("angle", static_cast<float>(camera.angleDegrees));
  record.WriteFloat("aperture", camera.aperture);
  // Blade count and rotation are written only for perspective cameras; the other records lack
  // those keys.
  if (camera.perspective) {
    record.WriteInt32("blades", camera.blades);
    record.WriteFloat("bladeRotation", camera.bladeRotation);
  }
  answer.WriteObjectPrivate(key, "VisVOZCamera", record);
}

void WriteRepPath(VOZ::Parameters& answer, const std::string& key, const RepPath& path) {
  answer.WriteObjectPrivate(key, "VisVOZRepPath", *RepPathRecord(path));
}

void WriteRepPaths(VOZ::Parameters& answer, const std::string& key,
                   const std::vector<RepPath>& paths) {
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  records.reserve(paths.size());
  for (const RepPath& path : paths) records.push_back(RepPathRecord(path));
  // The records are moved into the answer, and the array keeps the order of paths.
  answer.WriteObjectArrayPrivate(key, "VisVOZRepPath", std::move(records));
}

void WriteKeyValues(VOZ::Parameters& answer, const std::string& key,
                    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  for (const auto& [name, value] : pairs) {
    auto record = std::make_unique<VOZ::Parameters>();
    record->WriteString("key", name);
    record->WriteString("value", value);
    records.push_back(std::move(record));
  }
  // The records follow the order of pairs; duplicate names are kept as separate records.
  answer.WriteObjectArrayPrivate(key, "Parameters", std::move(records));
}

}  // namespace Service
