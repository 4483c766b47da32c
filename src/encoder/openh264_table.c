/*
 * Reports the first empty slot in an OpenH264 encoder's function table, checking the nine slots in
 * a fixed order.
 */
#include "encoder/openh264_table.h"

#include <stddef.h>
#include <wels/codec_api.h>

const char* kvn_openh264_missing_function(const void* encoder) {
    const ISVCEncoder* object = (const ISVCEncoder*)encoder;
    /* In C the encoder object is a pointer to the table pointer, so either pointer being null
       means there is no table. */
    if (object == NULL || *object == NULL) return "function table";
    const ISVCEncoderVtbl* table = *object;
    if (table->Initialize == NULL) return "Initialize";
    if (table->InitializeExt == NULL) return "InitializeExt";
    if (table->GetDefaultParams == NULL) return "GetDefaultParams";
    if (table->Uninitialize == NULL) return "Uninitialize";
    if (table->EncodeFrame == NULL) return "EncodeFrame";
    if (table->EncodeParameterSets == NULL) return "EncodeParameterSets";
    if (table->ForceIntraFrame == NULL) return "ForceIntraFrame";
    if (table->SetOption == NULL) return "SetOption";
    if (table->GetOption == NULL) return "GetOption";
    return NULL;
}
