/* Stand-ins for broken OpenH264 builds, one shared library per variant, so the encoder's refusal of
 * each can be tested: KVN_FAKE_NO_ENTRY_POINTS exports neither entry point, KVN_FAKE_CREATE_ONLY lacks
 * WelsDestroySVCEncoder, KVN_FAKE_CREATE_FAILS returns an error from WelsCreateSVCEncoder and
 * KVN_FAKE_INCOMPLETE_TABLE hands out a function table with an empty EncodeParameterSets slot. */

#include <stddef.h>
#include <wels/codec_api.h>

#define KVN_EXPORT __attribute__((visibility("default")))

#if defined(KVN_FAKE_NO_ENTRY_POINTS)

KVN_EXPORT int kvn_fake_unrelated_function(void) { return 42; }

#else

static int stub_initialize(ISVCEncoder* e, const SEncParamBase* p) { (void)e; (void)p; return 0; }
static int stub_initialize_ext(ISVCEncoder* e, const SEncParamExt* p) { (void)e; (void)p; return 0; }
static int stub_get_default_params(ISVCEncoder* e, SEncParamExt* p) { (void)e; (void)p; return 0; }
static int stub_uninitialize(ISVCEncoder* e) { (void)e; return 0; }
static int stub_encode_frame(ISVCEncoder* e, const SSourcePicture* s, SFrameBSInfo* i) { (void)e; (void)s; (void)i; return 0; }
static int stub_force_intra_frame(ISVCEncoder* e, bool idr) { (void)e; (void)idr; return 0; }
static int stub_set_option(ISVCEncoder* e, ENCODER_OPTION o, void* v) { (void)e; (void)o; (void)v; return 0; }
static int stub_get_option(ISVCEncoder* e, ENCODER_OPTION o, void* v) { (void)e; (void)o; (void)v; return 0; }

static const ISVCEncoderVtbl incomplete_table = {
    stub_initialize, stub_initialize_ext, stub_get_default_params, stub_uninitialize, stub_encode_frame,
    NULL /* EncodeParameterSets */, stub_force_intra_frame, stub_set_option, stub_get_option,
};
static ISVCEncoder the_encoder = &incomplete_table;

KVN_EXPORT int WelsCreateSVCEncoder(ISVCEncoder** encoder) {
#if defined(KVN_FAKE_CREATE_FAILS)
    *encoder = NULL;
    return 1;
#else
    *encoder = &the_encoder;
    return 0;
#endif
}

#if !defined(KVN_FAKE_CREATE_ONLY)
KVN_EXPORT void WelsDestroySVCEncoder(ISVCEncoder* encoder) { (void)encoder; }
#endif

#endif
