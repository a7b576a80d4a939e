# The sanitizer builds exist to run the tests: -O1 with line tables only compiles in about half
# the time of -O2 -g, and their reports still name each frame's file and line.
if(KROSTREAM_SANITIZE MATCHES "^(address|thread)$" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-O1 -g1)
endif()

if(KROSTREAM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KROSTREAM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # GCC rejects std::atomic_thread_fence under ThreadSanitizer, which cannot see fences anyway.
  # Asio's handlers are ordered by its scheduler's mutex, which ThreadSanitizer does see; every
  # target that includes Asio (libvoz, the network benchmark) needs this.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  add_link_options(-fsanitize=thread)
elseif(KROSTREAM_SANITIZE STREQUAL "fuzzer")
  # Every library is instrumented for coverage; fuzz targets link the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT KROSTREAM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KROSTREAM_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
