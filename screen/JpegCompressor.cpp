#include "screen/JpegCompressor.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <jpeglib.h>
}

// Lives in a raw block of its own so that the libjpeg headers stay out of ours.
struct JpegCompressorState {
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    jpeg_destination_mgr destination;
    std::jmp_buf failure;
    bool overflow;
    // Where bytes go once the caller's buffer is full; they are thrown away.
    JOCTET spill[1024];
    uint8 row[JpegCompressor::MaxWidth * 3];
};

namespace {

JpegCompressorState* StateOf(j_common_ptr info)
{
    return static_cast<JpegCompressorState*>(info->client_data);
}

// libjpeg's own handler ends the process; ours gives up the image.
void OnError(j_common_ptr info)
{
    std::longjmp(StateOf(info)->failure, 1);
}

// Warnings and trace messages are not printed.
void OnMessage(j_common_ptr, int)
{
}

void OnOutputMessage(j_common_ptr)
{
}

void InitDestination(j_compress_ptr)
{
}

boolean OnBufferFull(j_compress_ptr info)
{
    JpegCompressorState* state = StateOf(reinterpret_cast<j_common_ptr>(info));
    state->overflow = true;
    info->dest->next_output_byte = state->spill;
    info->dest->free_in_buffer = sizeof(state->spill);
    return TRUE;
}

void TermDestination(j_compress_ptr)
{
}

}  // namespace

JpegCompressor::JpegCompressor() : state(0)
{
}

JpegCompressor::~JpegCompressor()
{
    if (state != 0) {
        jpeg_destroy_compress(&state->compress);
        delete state;
    }
}

bool JpegCompressor::Create()
{
    JpegCompressorState* s = new (std::nothrow) JpegCompressorState;
    if (s == 0) {
        return false;
    }
    std::memset(s, 0, sizeof(*s));
    s->compress.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = &OnError;
    s->errors.emit_message = &OnMessage;
    s->errors.output_message = &OnOutputMessage;
    s->compress.client_data = s;
    if (setjmp(s->failure) != 0) {
        jpeg_destroy_compress(&s->compress);
        delete s;
        return false;
    }
    jpeg_create_compress(&s->compress);
    s->destination.init_destination = &InitDestination;
    s->destination.empty_output_buffer = &OnBufferFull;
    s->destination.term_destination = &TermDestination;
    s->compress.dest = &s->destination;
    state = s;
    return true;
}

uint32 JpegCompressor::Compress(RowSource* rows, int32 width, int32 height, int32 quality,
                                bool fullChroma, uint8* output, uint32 capacity)
{
    if (width <= 0 || height <= 0 || width > MaxWidth || capacity == 0) {
        return 0;
    }
    if (state == 0 && !Create()) {
        return 0;
    }
    JpegCompressorState* s = state;
    jpeg_compress_struct* c = &s->compress;
    if (setjmp(s->failure) != 0) {
        jpeg_abort_compress(c);
        return 0;
    }
    s->overflow = false;
    s->destination.next_output_byte = output;
    s->destination.free_in_buffer = capacity;

    c->image_width = static_cast<JDIMENSION>(width);
    c->image_height = static_cast<JDIMENSION>(height);
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    c->dct_method = JDCT_ISLOW;
    if (fullChroma) {
        c->comp_info[0].h_samp_factor = 1;
        c->comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(c, TRUE);
    JSAMPROW row = s->row;
    for (int32 y = 0; y < height; ++y) {
        rows->Row(y, s->row);
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    if (s->overflow) {
        return 0;
    }
    return capacity - static_cast<uint32>(s->destination.free_in_buffer);
}
