#pragma once

#include <chrono>
#include <string>

// Whether something accepts TCP connections at the host and port of a service address
// ("wss://host[:port]/path"), within timeout. True for an address it cannot read: it cannot tell.
// A bare connection that closes at once costs the service nothing it would report.
bool SomethingListensAt(const std::string& serviceUrl, std::chrono::milliseconds timeout);
