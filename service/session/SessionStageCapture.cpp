// "getImage": a picture of the view as it is, at a size of the caller's, as an image file.
#include "Vorn/Message.h"
#include "session/ImageFile.h"
#include "session/SessionStage.h"

namespace Service {

namespace {

// The answer must fit a message, with room for the record around the file.
constexpr size_t kMaxImageFileBytes = Vorn::kMaxMessageSize - (size_t{1} << 20);

}  // namespace

Outcome SessionStage::GetImage(RequestReader& request) {
  const std::uint32_t width = request.Uint32("width");
  const std::uint32_t height = request.Uint32("height");
  const std::uint32_t quality = request.Uint32("quality");
  const std::uint8_t extension = request.Uint8("extension");
  if (request.Failed() || !CheckPictureSize(request, width, height)) return {};
  const std::optional<ImageFileType> type = ImageFileTypeOf(extension);
  if (!type) {
    request.Refuse("\"extension\" " + std::to_string(extension) + " is none of " +
                   ImageFileTypeNames());
    return {};
  }
  if (*type == ImageFileType::Jpeg && (quality < 1 || quality > 100)) {
    request.Refuse("a JPEG's \"quality\" is 1 .. 100, not " + std::to_string(quality));
    return {};
  }
  if (!camera_) {
    return Refused(ServiceStatus::kNoCamera, "getImage: no camera was set before the capture");
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  std::string error;
  if (!renderer_->Resize(w, h, error)) {
    return Refused(ServiceStatus::kRenderFailed, "getImage: " + error);
  }
  // The targets hold the capture now: the stream's picture is drawn again at its own size.
  drawnVersion_ = 0;
  renderer_->Draw(ComputeProjection(*camera_, w, h, VisibleBounds()), drawState_);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
  renderer_->ReadColor(pixels.data());
  labels_.Draw(pixels.data(), w, h, texts_);
  std::vector<std::uint8_t> file;
  if (!EncodeImageFile(*type, pixels.data(), w, h, static_cast<int>(quality), file, error)) {
    return Refused(ServiceStatus::kRenderFailed, "getImage: " + error);
  }
  if (file.size() > kMaxImageFileBytes) {
    return Refused(ServiceStatus::kUnsupported,
                   "getImage: the file of " + std::to_string(file.size()) + " bytes is over the " +
                       std::to_string(kMaxImageFileBytes) +
                       " an answer may carry; ask for a smaller picture or a JPEG");
  }
  Outcome outcome;
  outcome.answer.WriteUint8Array("image", file);
  return outcome;
}

}  // namespace Service
