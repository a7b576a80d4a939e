/*
 * Reads typed values out of one request's parameter record and gathers the first problem as an
 * error message. Every reader asks the record for its key with the matching Read call; on failure
 * it reports through Missing, which goes to Refuse. Refuse keeps only the first message, prefixed
 * with the function name. The camera, rep path and frame id readers unpack nested typed objects
 * and check their contents beyond type. A reader keeps a reference to the record, so the record
 * must outlive it.
 */
#include "session/RequestReader.h"

#include <cmath>
#include <memory>

namespace Service {

namespace {

constexpr char kCameraType[] = "VisVOZCamera";
constexpr char kRepPathType[] = "VisVOZRepPath";
constexpr char kFrameIdType[] = "VisStreamingUID";

// Only an array of exactly three doubles fills out; otherwise out is left as it was.
bool ReadTriple(const VOZ::Parameters& record, const char* key, Vec3& out) {
  std::vector<double> values;
  if (FAILED(record.ReadDoubleArray(key, values)) || values.size() != 3) return false;
  out = {values[0], values[1], values[2]};
  return true;
}

bool IsFinite(Vec3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

RequestReader::RequestReader(const std::string& function, const VOZ::Parameters& record)
    : function_(function), record_(record) {}

void RequestReader::Missing(const char* key, const char* type) {
  Refuse(std::string("\"") + key + "\" is missing or is not " + type);
}

void RequestReader::Refuse(const std::string& why) {
  // A second problem leaves the message as it was, and reads after a failure still return whatever
  // the record holds.
  if (!error_) error_ = function_ + ": " + why;
}

const std::string& RequestReader::Error() const {
  // A static empty string, so that a reference can be returned when no error is set.
  static const std::string none;
  return error_ ? *error_ : none;
}

std::uint8_t RequestReader::Uint8(const char* key) {
  // Zero on failure; the typed readers below all start from 0, false or empty in the same way.
  std::uint8_t value = 0;
  if (FAILED(record_.ReadUint8(key, value))) Missing(key, "an unsigned 8-bit integer");
  return value;
}

std::uint16_t RequestReader::Uint16(const char* key) {
  std::uint16_t value = 0;
  if (FAILED(record_.ReadUint16(key, value))) Missing(key, "an unsigned 16-bit integer");
  return value;
}

std::uint32_t RequestReader::Uint32(const char* key) {
  std::uint32_t value = 0;
  if (FAILED(record_.ReadUint32(key, value))) Missing(key, "an unsigned 32-bit integer");
  return value;
}

std::uint64_t RequestReader::Uint64(const char* key) {
  std::uint64_t value = 0;
  if (FAILED(record_.ReadUint64(key, value))) Missing(key, "an unsigned 64-bit integer");
  return value;
}

std::int32_t RequestReader::Int32(const char* key) {
  std::int32_t value = 0;
  if (FAILED(record_.ReadInt32(key, value))) Missing(key, "a signed 32-bit integer");
  return value;
}

float RequestReader::Float(const char* key) {
  float value = 0;
  if (FAILED(record_.ReadFloat(key, value))) Missing(key, "a float");
  return value;
}

bool RequestReader::Bool(const char* key) {
  bool value = false;
  if (FAILED(record_.ReadBool(key, value))) Missing(key, "a bool");
  return value;
}

std::optional<bool> RequestReader::OptionalBool(const char* key) {
  // Absence is not an error here. A key that is present but not a bool is an error, and then
  // yields false.
  if (!record_.Has(key)) return std::nullopt;
  return Bool(key);
}

std::string RequestReader::String(const char* key) {
  std::string value;
  if (FAILED(record_.ReadString(key, value))) Missing(key, "a string");
  return value;
}

std::vector<std::string> RequestReader::Strings(const char* key) {
  std::vector<std::string> value;
  if (FAILED(record_.ReadStringArray(key, value))) Missing(key, "an array of strings");
  return value;
}

std::vector<std::uint32_t> RequestReader::Uint32s(const char* key) {
  std::vector<std::uint32_t> value;
  if (FAILED(record_.ReadUint32Array(key, value))) {
    Missing(key, "an array of unsigned 32-bit integers");
  }
  return value;
}

ViewCamera RequestReader::Camera(const char* key) {
  ViewCamera camera;
  VOZ::Parameters nested;
  if (FAILED(record_.ReadParameters(key, kCameraType, nested))) {
    Missing(key, "a \"VisVOZCamera\" object");
    return camera;
  }
  std::uint8_t kind = 0;
  float nearDistance = 0, farDistance = 0, focusDistance = 0, angle = 0;
  // kind 0 is perspective and 1 is orthogonal; any larger kind fails. The blade properties are
  // read only for kind 0, so an orthogonal camera may leave them out. Any one failed read refuses
  // with a single message that names all the properties.
  if (FAILED(nested.ReadUint8("kind", kind)) || kind > 1 ||
      !ReadTriple(nested, "origin", camera.origin) ||
      !ReadTriple(nested, "direction", camera.direction) || !ReadTriple(nested, "up", camera.up) ||
      FAILED(nested.ReadBool("automaticClipping", camera.automaticClipping)) ||
      FAILED(nested.ReadFloat("nearDistance", nearDistance)) ||
      FAILED(nested.ReadFloat("farDistance", farDistance)) ||
      FAILED(nested.ReadFloat("focusDistance", focusDistance)) ||
      FAILED(nested.ReadFloat("angle", angle)) ||
      FAILED(nested.ReadFloat("aperture", camera.aperture)) ||
      (kind == 0 && (FAILED(nested.ReadInt32("blades", camera.blades)) ||
                     FAILED(nested.ReadFloat("bladeRotation", camera.bladeRotation))))) {
    Refuse(std::string("\"") + key +
           "\" lacks a camera property or holds one of the wrong type (kind, origin, direction, "
           "up, automaticClipping, nearDistance, farDistance, focusDistance, angle, aperture; "
           "blades and bladeRotation when perspective)");
    return camera;
  }
  camera.perspective = kind == 0;
  camera.nearDistance = nearDistance;
  camera.farDistance = farDistance;
  camera.focusDistance = focusDistance;
  camera.angleDegrees = angle;
  // Checked before normalizing, so infinite or NaN input never reaches the length tests below.
  if (!IsFinite(camera.origin) || !IsFinite(camera.direction) || !IsFinite(camera.up) ||
      !std::isfinite(camera.nearDistance) || !std::isfinite(camera.farDistance) ||
      !std::isfinite(camera.focusDistance) || !std::isfinite(camera.angleDegrees)) {
    Refuse(std::string("\"") + key + "\" holds a value that is not a finite number");
    return camera;
  }
  camera.direction = Normalized(camera.direction);
  camera.up = Normalized(camera.up);
  if (Length(camera.direction) == 0) {
    Refuse(std::string("\"") + key + "\" has a zero direction");
  } else if (Length(Cross(camera.direction, camera.up)) < 1e-6) {
    Refuse(std::string("\"") + key + "\" has an up direction that is zero or along its direction");
  } else if (!(camera.angleDegrees > 0 && camera.angleDegrees < 180)) {
    Refuse(std::string("\"") + key + "\" has an angle outside (0, 180) degrees");
  } else if (!camera.automaticClipping &&
             !(camera.nearDistance > 0 && camera.farDistance > camera.nearDistance)) {
    Refuse(std::string("\"") + key + "\" has clipping distances that do not make 0 < near < far");
  } else if (!camera.perspective && !(camera.focusDistance > 0)) {
    Refuse(std::string("\"") + key + "\" is orthogonal with a focus distance that is not positive");
  }
  // The camera is returned even when refused, filled as far as reading got, so only Failed tells a
  // good camera from a refused one.
  return camera;
}

std::vector<RepPath> RequestReader::RepPaths(const char* key) {
  std::vector<RepPath> paths;
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  if (FAILED(record_.ReadParametersArray(key, kRepPathType, records))) {
    Missing(key, "an array of \"VisVOZRepPath\" objects");
    return paths;
  }
  for (const auto& record : records) {
    RepPath path;
    // One record lacking either array refuses the whole key and returns an empty list, not the
    // paths read so far.
    if (FAILED(record->ReadStringArray("repIds", path.repIds)) ||
        FAILED(record->ReadInt32Array("subElementIndices", path.subElementIndices))) {
      Refuse(std::string("\"") + key + "\" holds a rep path without \"repIds\" (strings) and " +
             "\"subElementIndices\" (signed 32-bit integers)");
      return {};
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::string> RequestReader::FrameIds(const char* key) {
  std::vector<std::string> ids;
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  if (FAILED(record_.ReadParametersArray(key, kFrameIdType, records))) {
    Missing(key, "an array of \"VisStreamingUID\" objects");
    return ids;
  }
  for (const auto& record : records) {
    std::string id;
    // As with rep paths, one bad record discards every id read before it.
    if (FAILED(record->ReadString("id", id))) {
      Refuse(std::string("\"") + key + "\" holds a frame identifier without \"id\" (a string)");
      return {};
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace Service
