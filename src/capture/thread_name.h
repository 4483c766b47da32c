#pragma once
// Names the calling thread for debuggers and process listings (truncated where the system limits it).

namespace kvn::capture {

void set_current_thread_name(const char* name);

}  // namespace kvn::capture
