#pragma once
// Checks an OpenH264 encoder's function table before any of it is called. The check reads the table
// through the header's C view (openh264_table.c), which names each slot; the C++ view has no way to
// ask whether a virtual function is present. Both views describe the same table by design.

#ifdef __cplusplus
extern "C" {
#endif

/// The name of the first of the nine encoder functions whose slot is empty, "function table" when the
/// table itself is missing, or a null pointer when all nine are present. `encoder` is the object that
/// WelsCreateSVCEncoder returned.
const char* kvn_openh264_missing_function(const void* encoder);

#ifdef __cplusplus
}
#endif
