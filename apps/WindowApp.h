#pragma once

#include <string>

class StreamingHost;

struct WindowOptions {
  std::string outDir = ".";  // where P saves screenshots
  std::string session;       // shown in the title
  // Synthetic input for tests and demos, pushed into SDL's event queue as if a user made it
  // (the grammar is in InputScript.h); empty for none.
  std::string script;
};

// Shows the host's window in an SDL2 window until the user quits (Q, Escape, or closing the
// window), with the streaming figures over it. 0 on a clean quit; 1 when no window can be opened
// (no display) or the script does not parse.
int RunWindow(StreamingHost& host, const WindowOptions& options);
