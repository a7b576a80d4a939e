#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Synthetic input for the window: commands turned into SDL events and pushed into SDL's queue,
// so that they take the same path as a user's input. Commands are separated by ';' and run in
// order; words are separated by blanks; coordinates are window pixels from the top-left corner.
//   wait MS                       nothing happens for MS milliseconds
//   move X,Y                      the pointer moves to X,Y, no button held
//   click [left|right|middle] X,Y press and release at X,Y (left when not named)
//   drag left|right|middle X0,Y0 X1,Y1 [shift]
//                                 press at X0,Y0, move to X1,Y1 in ten steps 15 ms apart,
//                                 release; with shift, a shift key is held throughout
//   key C                         press and release a key: a character (h, s, f, p, q) or an
//                                 SDL key name (Escape)
//   screenshot NAME               save the host window's picture as NAME in the output folder,
//                                 once every picture asked for is on screen
//   quit                          close the window
// For example "drag right 280,240 360,240; screenshot after.png; quit".
class InputScript {
 public:
  // False, with the reason in error, when text does not follow the grammar above.
  bool Parse(const std::string& text, std::string& error);

  // Runs the steps whose time has come, printing each command as it starts. It returns after
  // pushing events so that the app handles them before any later step (a screenshot must show
  // the drag before it). screenshot is called with the name of a screenshot command.
  void Advance(std::uint32_t windowId, const std::function<void(const std::string&)>& screenshot);
  bool Finished() const { return next_ == steps_.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Step {
    enum class Kind { kEvent, kWait, kScreenshot } kind = Kind::kEvent;
    SDL_Event event{};
    std::chrono::milliseconds wait{0};
    std::string name;
    std::string command;  // on the first step of a command, which prints it
  };
  bool ParseCommand(const std::string& command, std::string& error);
  Step& AddStep(Step::Kind kind);
  void AddEvent(const SDL_Event& event);
  void AddWait(std::chrono::milliseconds wait);
  void AddButton(Uint32 type, Uint8 button, int x, int y);
  void AddMotion(int x, int y, int dx, int dy, Uint32 buttons);
  void AddKey(Uint32 type, SDL_Keycode key);

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  Clock::time_point resumeAt_{};
};
