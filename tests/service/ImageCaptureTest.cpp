// "getImage" answers an upright image file of the size asked for, whatever the view's size, that
// image readers decode to what the view shows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ServiceProcess.h"
#include "SessionClient.h"
#include "TwoBoxesModel.h"
#include "TwoBoxesPicture.h"

namespace {

// Describes one file format: a name for traces, the extension code and quality sent with the
// request, and a reader that decodes the file's bytes into a Picture.
struct ImageFile {
  const char* name;
  std::uint8_t extension;
  std::uint32_t quality;
  std::function<bool(const std::vector<std::uint8_t>&, Picture&)> read;
};

TEST(ImageCaptureTest, PngAndJpegFilesOfTheSizeAskedForShowTheViewUpright) {
  const ImageFile files[] = {
      {"PNG", 1, 0, ReadPng},
      {"JPEG", 0, 90, ReadJpeg},
  };
  ServiceProcess service{{"--model", TwoBoxesModel()}};
  SessionClient client(service.Url(), "capture");
  ASSERT_EQ(client.Selected(), S_OK);
  client.Subscribe(true);
  // The view is set to 160 x 120 first, so the 300 x 150 images asked for differ from the view's
  // size.
  ASSERT_NE(client.CallId("streamingSetCamera", CameraRequest(160, 120)), 0u);
  for (const ImageFile& file : files) {
    SCOPED_TRACE(file.name);
    VOZ::Parameters answer;
    ASSERT_TRUE(
        client.Call("getImage", ImageRequest(300, 150, file.quality, file.extension), answer));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(answer.ReadUint8Array("image", bytes), S_OK);
    Picture picture;
    // The flag is set before reading so that the image's first row is taken as its top.
    // ExpectTwoBoxes then judges the picture upright.
    picture.topRowFirst = true;
    ASSERT_TRUE(file.read(bytes, picture));
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 150);
    ExpectTwoBoxes(picture);
  }
  // The stream's pictures keep the view's size.
  const std::uint64_t callId = client.CallId("streamingUpdateViewer", [] {
    VOZ::Parameters r;
    r.WriteString("ambiance", "Night");
    r.WriteInt32("viewmode", 0);
    return r;
  }());
  ASSERT_NE(callId, 0u);
  VOZ::Parameters frame;
  ASSERT_TRUE(client.FrameShowing(callId, frame));
  Vorn::Binary pixels;
  ASSERT_EQ(frame.ReadBuffer("colorImgBuffer", pixels), S_OK);
  ASSERT_EQ(pixels.GetSize(), 160u * 120 * 4);
  const std::uint8_t* bytes = pixels.GetData();
  // The Picture is built from its width, its height and a copy of the frame's bytes.
  ExpectTwoBoxes({160, 120, {bytes, bytes + pixels.GetSize()}});
}

}  // namespace
