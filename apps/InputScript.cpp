/*
 * Parses a ';'-separated script of input commands into a flat list of steps and replays them later
 * through SDL's event queue. Parse splits and trims the text, and ParseCommand turns each command
 * into one or more steps through the Add helpers. A click becomes two button events; a drag
 * becomes a press, ten motions each followed by a wait, and a release. The command text is stored
 * on its first step. Advance, called repeatedly from the app's loop, walks the list with next_,
 * holds back while resumeAt_ lies ahead, and returns after each pushed event.
 */
#include "InputScript.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace {

// A drag's motion is spread over frames as a hand's would be.
constexpr int kDragSteps = 10;
// With kDragSteps, a drag spends at least 150 ms in waits.
constexpr std::chrono::milliseconds kDragStepWait{15};

// The whole text must be a number. "12px", an empty string, "+5" or an out-of-range value fail.
// "-5" parses, and the caller must reject it where it is not wanted.
bool ParseNumber(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  return failure == std::errc() && stop == end;
}

// Splits at the first comma, so "10,20" gives 10 and 20, while "10,20,30" fails on "20,30". Blanks
// never reach here, since commands are split into words first.
bool ParsePoint(const std::string& text, SDL_Point& point) {
  const std::size_t comma = text.find(',');
  return comma != std::string::npos && ParseNumber(text.substr(0, comma), point.x) &&
         ParseNumber(text.substr(comma + 1), point.y);
}

bool ParseButton(const std::string& text, Uint8& button) {
  if (text == "left") {
    button = SDL_BUTTON_LEFT;
  } else if (text == "right") {
    button = SDL_BUTTON_RIGHT;
  } else if (text == "middle") {
    button = SDL_BUTTON_MIDDLE;
  } else {
    return false;
  }
  return true;
}

// Strips blanks at both ends; an all-blank text gives an empty string, which Parse skips.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Starts from an empty script. On any error the steps parsed so far are dropped too, so a script
// runs whole or not at all.
bool InputScript::Parse(const std::string& text, std::string& error) {
  steps_.clear();
  next_ = 0;
  std::istringstream commands(text);
  for (std::string command; std::getline(commands, command, ';');) {
    command = Trimmed(command);
    if (command.empty()) continue;
    const std::size_t first = steps_.size();
    if (!ParseCommand(command, error)) {
      error += " in \"" + command + "\"";
      steps_.clear();
      return false;
    }
    // Every command that parses adds at least one step, so index first exists and marks that
    // command's first step.
    steps_[first].command = command;
  }
  return true;
}

bool InputScript::ParseCommand(const std::string& command, std::string& error) {
  std::istringstream stream(command);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  // Parse passes only trimmed, non-empty commands, so there is always at least one word.
  const std::string& verb = words[0];
  const auto expected = [&](const char* form) {
    error = std::string("expected \"") + form + "\"";
    return false;
  };
  SDL_Point at{}, to{};
  if (verb == "wait") {
    int milliseconds = 0;
    if (words.size() != 2 || !ParseNumber(words[1], milliseconds) || milliseconds < 0) {
      return expected("wait MS");
    }
    AddWait(std::chrono::milliseconds(milliseconds));
  } else if (verb == "move") {
    if (words.size() != 2 || !ParsePoint(words[1], at)) return expected("move X,Y");
    AddMotion(at.x, at.y, 0, 0, 0);
  } else if (verb == "click") {
    Uint8 button = SDL_BUTTON_LEFT;
    // Two words mean a point with the left button; three mean a button name and then a point.
    // Either way, words.back() is the point.
    if (words.size() < 2 || words.size() > 3 ||
        (words.size() == 3 && !ParseButton(words[1], button)) || !ParsePoint(words.back(), at)) {
      return expected("click [left|right|middle] X,Y");
    }
    AddButton(SDL_MOUSEBUTTONDOWN, button, at.x, at.y);
    AddButton(SDL_MOUSEBUTTONUP, button, at.x, at.y);
  } else if (verb == "drag") {
    Uint8 button = 0;
    const bool shift = words.size() == 5 && words[4] == "shift";
    // Four words are accepted, or five when the last is "shift"; any other fifth word fails.
    if ((words.size() != 4 && !shift) || !ParseButton(words[1], button) ||
        !ParsePoint(words[2], at) || !ParsePoint(words[3], to)) {
      return expected("drag left|right|middle X0,Y0 X1,Y1 [shift]");
    }
    if (shift) AddKey(SDL_KEYDOWN, SDLK_LSHIFT);
    AddButton(SDL_MOUSEBUTTONDOWN, button, at.x, at.y);
    SDL_Point last = at;
    // Each point is computed from the start, not from the previous point, so rounding does not
    // build up and step 10 lands exactly on the end. From 280,240 to 360,240 the motions go to
    // 288, 296 and so on up to 360, each with xrel 8.
    for (int step = 1; step <= kDragSteps; ++step) {
      const SDL_Point now{at.x + (to.x - at.x) * step / kDragSteps,
                          at.y + (to.y - at.y) * step / kDragSteps};
      // The motion's state carries the held button as SDL_BUTTON's mask, as a real drag reports
      // it.
      AddMotion(now.x, now.y, now.x - last.x, now.y - last.y, SDL_BUTTON(button));
      AddWait(kDragStepWait);
      last = now;
    }
    AddButton(SDL_MOUSEBUTTONUP, button, to.x, to.y);
    if (shift) AddKey(SDL_KEYUP, SDLK_LSHIFT);
  } else if (verb == "key") {
    // SDL_GetKeyFromName gives SDLK_UNKNOWN for an unknown name, and a wrong word count gives the
    // same, so both are reported alike.
    const SDL_Keycode key = words.size() == 2 ? SDL_GetKeyFromName(words[1].c_str()) : SDLK_UNKNOWN;
    if (key == SDLK_UNKNOWN)
      return expected("key C, C a character or an SDL key name such as Escape");
    AddKey(SDL_KEYDOWN, key);
    AddKey(SDL_KEYUP, key);
  } else if (verb == "screenshot") {
    if (words.size() != 2) return expected("screenshot NAME");
    AddStep(Step::Kind::kScreenshot).name = words[1];
  } else if (verb == "quit") {
    if (words.size() != 1) return expected("quit");
    SDL_Event event{};
    event.type = SDL_QUIT;
    AddEvent(event);
  } else {
    error = "unknown command \"" + verb + "\"";
    return false;
  }
  return true;
}

// The returned reference points into steps_ and stays good only until the next step is added.
InputScript::Step& InputScript::AddStep(Step::Kind kind) {
  steps_.emplace_back().kind = kind;
  return steps_.back();
}

void InputScript::AddEvent(const SDL_Event& event) {
  AddStep(Step::Kind::kEvent).event = event;
}

void InputScript::AddWait(std::chrono::milliseconds wait) {
  AddStep(Step::Kind::kWait).wait = wait;
}

void InputScript::AddButton(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event event{};
  event.button.type = type;
  event.button.button = button;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  AddEvent(event);
}

void InputScript::AddMotion(int x, int y, int dx, int dy, Uint32 buttons) {
  SDL_Event event{};
  event.motion.type = SDL_MOUSEMOTION;
  event.motion.state = buttons;
  event.motion.x = x;
  event.motion.y = y;
  event.motion.xrel = dx;
  event.motion.yrel = dy;
  AddEvent(event);
}

void InputScript::AddKey(Uint32 type, SDL_Keycode key) {
  SDL_Event event{};
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key;
  AddEvent(event);
}

void InputScript::Advance(std::uint32_t windowId,
                          const std::function<void(const std::string&)>& screenshot) {
  // A wait only sets resumeAt_. The loop condition then ends this call, and a later Advance
  // carries on once that time has passed. A screenshot step does not stop the loop.
  while (next_ < steps_.size() && Clock::now() >= resumeAt_) {
    const Step& step = steps_[next_++];
    if (!step.command.empty()) {
      std::printf("script: %s\n", step.command.c_str());
      std::fflush(stdout);
    }
    switch (step.kind) {
      case Step::Kind::kWait:
        resumeAt_ = Clock::now() + step.wait;
        break;
      case Step::Kind::kScreenshot:
        screenshot(step.name);
        break;
      case Step::Kind::kEvent: {
        SDL_Event event = step.event;
        // As the window system's events do, name the window they happen in.
        if (event.type == SDL_MOUSEMOTION) event.motion.windowID = windowId;
        if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
          event.button.windowID = windowId;
        }
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) event.key.windowID = windowId;
        if (SDL_PushEvent(&event) < 0) {
          std::fprintf(stderr, "krostream-view: script event lost: %s\n", SDL_GetError());
        }
        // Only one event is pushed per call, so a click's release goes out on the next Advance.
        return;
      }
    }
  }
}
