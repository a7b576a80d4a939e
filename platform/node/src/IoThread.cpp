/*
 * Runs an io_context on a thread of its own; the work guard keeps run() from returning early,
 * until Stop ends the loop.
 */
#include "IoThread.h"

namespace Vorn {

IoThread::IoThread() : work_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

IoThread::~IoThread() {
  Stop();
}

void IoThread::Stop() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

boost::asio::any_io_executor IoThread::GetExecutor() {
  return io_.get_executor();
}

}  // namespace Vorn
