// krostream-service: the reference rendering service. One process holds the hypervisor that
// clients connect to, the login service when users are configured, and a rendering session per
// session identifier, made on its first selection.
#include <malloc.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "PasswordPrompt.h"
#include "ServiceCertificate.h"
#include "SessionManager.h"
#include "Vorn/Granting.h"
#include "Vorn/Hypervisor.h"
#include "Vorn/LoginService.h"
#include "Vorn/ServiceListener.h"
#include "scene/Scene.h"

namespace {

constexpr char kDefaultModel[] =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
constexpr char kDefaultListen[] = "127.0.0.1:47443";

struct Options {
  std::string listen = kDefaultListen;
  std::string model = kDefaultModel;
  std::string users;
  std::string addUser;
  std::string certificate;
  std::string key;
  std::string state;
  size_t maxSessions = 4;
  // linger is in seconds and is turned into milliseconds for SessionManager; renderScale is a
  // fraction of the view's size.
  double linger = 5;
  double renderScale = 1;
  bool listObjects = false;
};

std::string DefaultStateFolder() {
  // XDG_STATE_HOME=/var/s gives /var/s/krostream-service. An empty variable counts as unset, and
  // with neither variable set the folder is relative to the working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    return std::string(state) + "/krostream-service";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/state/krostream-service";
  }
  return ".krostream-service";
}

// Lines from several threads, whole.
void Say(const std::string& line) {
  // One mutex for every caller, so lines from session threads never interleave; the flush shows
  // each line at once even when output goes to a pipe.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Sets the password of login in the users file, asking for it: never on the command line, where
// other users of the machine would see it.
int AddUser(const std::string& login, const std::string& users) {
  // Exit code 2 for a usage error and 1 for a failure while carrying it out, as elsewhere in main.
  if (users.empty()) {
    std::fprintf(stderr, "krostream-service: --add-user needs --users FILE\n");
    return 2;
  }
  std::string password;
  std::string error;
  // SaveUser runs only once a password was read; either failure leaves its reason in error.
  if (!Service::ReadNewPassword(password, error) ||
      FAILED(Vorn::LoginService::SaveUser(users, login, password, Vorn::PasswordCost{}, error))) {
    std::fprintf(stderr, "krostream-service: %s\n", error.c_str());
    return 1;
  }
  Say("set the password of " + login + " in " + users);
  return 0;
}

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{
      "krostream-service: renders a 3D model for krostream viewers and streams the pictures.\n\n"
      "Viewers connect to the address it prints (wss://render-krostream.localhost:PORT/"
      "hypervisor) with a session identifier of their choice and one of the server names\n  " +
          Service::ServerNames() +
          "\nA session is made on its first selection and goes some seconds after its last "
          "client.\n"
          "Without --cert/--key it makes a local certificate authority and a certificate on first\n"
          "run; viewers trust it through VORN_CA_FILE, whose value it prints.",
      "krostream-service"};
  // Default values appear in --help.
  app.option_defaults()->always_capture_default();
  app.add_option("--listen", options.listen,
                 "ADDRESS:PORT to listen on; port 0 takes a free one. Only loopback unless you "
                 "name another address");
  app.add_option("--model", options.model, "Model file, any format assimp reads")
      ->check(CLI::ExistingFile);
  app.add_option("--users", options.users,
                 "File of \"login:scrypt$N$r$p$salt$hash\" lines, as --add-user writes them; with "
                 "it, viewers must log in (CAS over HTTPS on the same port)")
      ->option_text("FILE");
  app.add_option("--add-user", options.addUser,
                 "Set the password of LOGIN in the --users file (made if missing, mode 0600), "
                 "read from the terminal without echo or as one line of standard input, and exit")
      ->option_text("LOGIN");
  app.add_option("--cert", options.certificate, "PEM certificate chain (with --key)")
      ->check(CLI::ExistingFile);
  app.add_option("--key", options.key, "PEM private key (with --cert)")->check(CLI::ExistingFile);
  app.add_option("--state", options.state,
                 "Folder for the generated certificate (default $XDG_STATE_HOME/krostream-service "
                 "or ~/.local/state/krostream-service)");
  app.add_option("--max-sessions", options.maxSessions, "Sessions served at once")
      ->check(CLI::Range(1, 256));
  app.add_option("--linger", options.linger, "Seconds a session stays after its last client left")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--render-scale", options.renderScale,
                 "Fraction of the view's size that JPEG, self-sized, H.264 and WebRTC pictures are "
                 "rendered at")
      ->check(CLI::Range(0.1, 1.0));
  app.add_flag("--list-objects", options.listObjects,
               "Print the model's objects with the ids of their rep paths, and exit");
  CLI11_PARSE(app, argc, argv);
  // --add-user runs before any other check, and never loads the model or listens.
  if (!options.addUser.empty()) return AddUser(options.addUser, options.users);

  // Both or neither: a lone --cert or --key is refused.
  if (options.certificate.empty() != options.key.empty()) {
    std::fprintf(stderr, "krostream-service: --cert and --key go together\n");
    return 2;
  }
  // rfind takes the last colon, so "::1:8080" splits into "::1" and 8080.
  const size_t colon = options.listen.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "krostream-service: --listen wants ADDRESS:PORT, not \"%s\"\n",
                 options.listen.c_str());
    return 2;
  }
  const std::string address = options.listen.substr(0, colon);
  int port = -1;
  try {
    // stoi throws on text that does not start with a number, leaving port at -1 for the range
    // check; "0" passes and asks for a free port.
    port = std::stoi(options.listen.substr(colon + 1));
  } catch (const std::exception&) {
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "krostream-service: bad port in --listen \"%s\"\n",
                 options.listen.c_str());
    return 2;
  }

  std::string error;
  // Before the model, which takes long to load: a bad users file is told at once.
  Vorn::LoginService login;
  if (!options.users.empty() && FAILED(login.LoadUsers(options.users, error))) {
    std::fprintf(stderr, "krostream-service: %s\n", error.c_str());
    return 1;
  }

  auto scene = std::make_shared<Service::Scene>();
  if (!scene->Load(options.model, error)) {
    std::fprintf(stderr, "krostream-service: cannot load %s: %s\n", options.model.c_str(),
                 error.c_str());
    return 1;
  }
  // Objects are listed once the model loads, before any certificate work or listening.
  if (options.listObjects) {
    std::printf("%s", scene->Describe().c_str());
    return 0;
  }

  // llvmpipe allocates and frees tens of megabytes per frame; returned to the system each time,
  // they would be faulted in again for the next (some 10 % of a frame's CPU).
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // Requests under 32 MiB come from the heap, whose freed top is kept up to the 256 MiB trim
  // threshold set above instead of being returned each time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Each heap growth takes 64 MiB beyond the request, so the heap grows less often.
  mallopt(M_TOP_PAD, 64 << 20);

  // Every thread started from here on leaves these two signals to sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked here, before any other thread starts, so the hypervisor, listener and reaper threads
  // inherit the mask and only sigwait receives these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // A given --cert and --key are used as they are; otherwise the generated pair below replaces
  // them.
  Vorn::ServiceListener::Identity identity{options.certificate, options.key};
  std::string trustFile;
  if (options.certificate.empty()) {
    Service::ServiceCertificate made;
    std::vector<std::string> names{"render-krostream.localhost", "render-iam.localhost",
                                   "localhost", "127.0.0.1"};
    if (!IsLoopback(address)) names.push_back(address);
    const std::string folder = options.state.empty() ? DefaultStateFolder() : options.state;
    if (!Service::EnsureServiceCertificate(folder, names, made, error)) {
      std::fprintf(stderr, "krostream-service: %s\n", error.c_str());
      return 1;
    }
    // The listener gets the server's chain and key; viewers need the authority, which is printed
    // below as VORN_CA_FILE.
    identity = {made.chainFile, made.keyFile};
    trustFile = made.authorityFile;
    if (made.created) Say("made a local certificate authority and certificate in " + folder);
  }

  Vorn::Hypervisor hypervisor;
  Vorn::ServiceListener listener;
  listener.ServeHypervisor(hypervisor);
  if (!options.users.empty()) listener.ServeLogin(login);
  // port was checked to lie between 0 and 65535, so the cast keeps its value.
  if (FAILED(listener.Listen(address, static_cast<uint16_t>(port), identity))) {
    std::fprintf(stderr, "krostream-service: cannot listen on %s\n", options.listen.c_str());
    return 1;
  }
  // Loopback listeners are announced under render-krostream.localhost, one of the names the
  // generated certificate covers.
  const std::string host =
      IsLoopback(address) ? std::string("render-krostream.localhost") : address;
  const std::string url =
      "wss://" + host + ":" + std::to_string(listener.GetPort()) + "/hypervisor";
  std::string loginURL;
  // Login is enforced only when a users file was given and a login URL can be derived from the
  // hypervisor's URL; otherwise RequireGrants is not called.
  if (!options.users.empty() && Vorn::DeriveLoginURL(url, loginURL)) {
    // Tickets are validated in this process, without an HTTPS round trip to itself.
    login.ListenInProcess(loginURL);
    hypervisor.RequireGrants(loginURL, "VIZURER");
  }

  Service::SessionManager::Options managed;
  managed.maxSessions = options.maxSessions;
  // --linger 2.5 becomes 2500 ms; any fraction of a millisecond is cut off.
  managed.linger = std::chrono::milliseconds(static_cast<long>(options.linger * 1000));
  managed.settings.renderScale = options.renderScale;
  // Declared after hypervisor and listener, so it is destroyed before them at return, and its
  // destructor can still detach from the hypervisor and close its sessions.
  Service::SessionManager sessions(hypervisor, scene, managed, Say);

  Say("krostream-service: " + options.model + ", " + std::to_string(scene->GetNodes().size()) +
      " objects");
  if (!trustFile.empty()) Say("trust its certificate: export VORN_CA_FILE=" + trustFile);
  if (!loginURL.empty()) Say("login required: users of " + options.users + " at " + loginURL);
  Say("listening on " + url);

  int received = 0;
  // The main thread sleeps here until SIGINT or SIGTERM; received tells which one came.
  sigwait(&stopSignals, &received);
  Say(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  // Returning afterwards destroys sessions, listener, hypervisor, scene and login, in reverse
  // order of declaration.
  hypervisor.Close();
  return 0;
}
