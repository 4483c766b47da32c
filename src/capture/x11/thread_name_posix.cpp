#include <pthread.h>

#include "capture/thread_name.h"

namespace kvn::capture {

void set_current_thread_name(const char* name) {
    // Linux keeps 15 characters plus the terminator; "capture-engine" fits.
    pthread_setname_np(pthread_self(), name);
}

}  // namespace kvn::capture
