#include <windows.h>

#include <string>

#include "capture/thread_name.h"

namespace kvn::capture {

void set_current_thread_name(const char* name) {
    // SetThreadDescription exists from Windows 10 1607 on; look it up so older systems just keep the thread unnamed.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    FARPROC proc = GetProcAddress(kernel, "SetThreadDescription");
    if (proc == nullptr) return;
    auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(proc));
    std::wstring wide;
    for (const char* p = name; *p != '\0'; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace kvn::capture
