#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VOZ/Parameters.h"
#include "render/ViewCamera.h"

namespace Service {

// A rep path as requests carry it: ids from the root down, then sub-element indices.
struct RepPath {
  std::vector<std::string> repIds;
  std::vector<std::int32_t> subElementIndices;
};

// Reads the keys of one request, each with the one type it must have. The first key that is
// missing, mistyped or out of its range is remembered as the request's error; later reads then
// give defaults, so a handler reads everything and checks once.
class RequestReader {
 public:
  RequestReader(const std::string& function, const VOZ::Parameters& record);

  std::uint8_t Uint8(const char* key);
  std::uint16_t Uint16(const char* key);
  std::uint32_t Uint32(const char* key);
  std::uint64_t Uint64(const char* key);
  std::int32_t Int32(const char* key);
  float Float(const char* key);
  bool Bool(const char* key);
  std::optional<bool> OptionalBool(const char* key);
  std::string String(const char* key);
  std::vector<std::string> Strings(const char* key);
  std::vector<std::uint32_t> Uint32s(const char* key);
  // A "VisVOZCamera" object: finite values, a non-zero direction, an up direction not parallel
  // to it (both returned unit length), a field angle in (0, 180) degrees.
  ViewCamera Camera(const char* key);
  // An array of "VisVOZRepPath" objects.
  std::vector<RepPath> RepPaths(const char* key);
  // An array of "VisStreamingUID" objects: their ids.
  std::vector<std::string> FrameIds(const char* key);

  // Sets the error unless one is there already: a value read well but not acceptable.
  void Refuse(const std::string& why);
  bool Failed() const { return error_.has_value(); }
  // "<function>: <why>".
  const std::string& Error() const;

 private:
  void Missing(const char* key, const char* type);

  const std::string function_;
  const VOZ::Parameters& record_;
  std::optional<std::string> error_;
};

// The error statuses of the service's own records; each record also explains in "errorMessage".
namespace ServiceStatus {
inline constexpr char kInvalidArgument[] = "InvalidArgument";  // a key missing, mistyped, wrong
inline constexpr char kUnsupported[] = "Unsupported";          // a value this service does not do
inline constexpr char kNoCamera[] = "NoCamera";          // a pick before any "streamingSetCamera"
inline constexpr char kRenderFailed[] = "RenderFailed";  // the session could not render at all
inline constexpr char kTooManySessions[] = "TooManySessions";  // selection beyond the maximum
inline constexpr char kTooManyPeers[] = "TooManyPeers";  // a WebRTC offer beyond the maximum
inline constexpr char kUnknownPeer[] = "UnknownPeer";    // no WebRTC peer of that id (any more)
}  // namespace ServiceStatus

}  // namespace Service
