// Deep copy of a picture descriptor's subdescriptors into one caller's area, so that a writer can
// keep them after the caller's own records are gone.

#include "mxf/ArriMxfWriter.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr const char* kFunction = "arrimxf_essence_subdescriptors_copy";

// Fills the area from its end downward; each piece is checked before it is placed. A dry run
// places nothing and hands back the source, so that the room can be checked before any byte of
// the area changes.
class DownwardArea
{
public:
    DownwardArea(uint8_t* area, uint64_t size, bool dry) : fArea(area), fSize(size), fTop(size), fDry(dry) {}

    // Null with -12 (logged) when the piece does not fit; pieces start on 8-byte addresses.
    uint8_t* place(const void* bytes, uint64_t count, const char* what)
    {
        if (fStatus != ARRIMXF_OK)
            return nullptr;
        const uintptr_t base = reinterpret_cast<uintptr_t>(fArea);
        const uint64_t slack = count <= fTop ? (base + fTop - count) % 8 : 0;
        if (count > fTop || slack > fTop - count) {
            if (!fDry)
                arrimxf_log(0, "buffer space %lu insufficient for size %lu of %s in %s",
                            static_cast<unsigned long>(fTop), static_cast<unsigned long>(count), what, kFunction);
            fStatus = ARRIMXF_ERR_NO_SPACE;
            return nullptr;
        }
        fTop -= count + slack;
        if (fDry)
            return static_cast<uint8_t*>(const_cast<void*>(bytes));
        if (count != 0)
            std::memcpy(fArea + fTop, bytes, count);
        return fArea + fTop;
    }

    bool dry() const { return fDry; }
    int status() const { return fStatus; }
    uint64_t used() const { return fSize - fTop; }

private:
    uint8_t* fArea;
    uint64_t fSize;
    uint64_t fTop;
    bool fDry;
    int fStatus = ARRIMXF_OK;
};

// Copies `length` bytes behind `data` (nothing when absent) and points `data` at the copy.
template <typename Pointer>
void CopyData(DownwardArea& area, Pointer& data, uint64_t length, const char* what)
{
    if (data == nullptr || length == 0)
        return;
    uint8_t* copied = area.place(data, length, what);
    if (copied != nullptr && !area.dry())
        data = copied;
}

// In a dry run `copy` ends up pointing at the source's pieces: it only measures.
int Copy(const arrimxf_picture_essence_descriptor_t* descriptor, arrimxf_picture_essence_descriptor_t* copy,
         DownwardArea& target)
{
    if (copy != descriptor)
        *copy = *descriptor;
    if (descriptor->processing != nullptr) {
        auto* processing = reinterpret_cast<arrimxf_picture_essence_processing_subdescriptor_t*>(target.place(
            descriptor->processing, sizeof *descriptor->processing, "image essence processing subdescriptor"));
        if (processing != nullptr)
            CopyData(target, processing->unit_calibration_data, processing->unit_calibration_data_length,
                     "unit calibration data");
        copy->processing = processing;
    }
    if (descriptor->texture != nullptr && target.status() == ARRIMXF_OK) {
        auto* texture = reinterpret_cast<arrimxf_texture_processing_subdescriptor_t*>(
            target.place(descriptor->texture, sizeof *descriptor->texture, "texture processing subdescriptor"));
        if (texture != nullptr &&
            arrimxf::KeyMatch(texture->set_ul, arrimxf_key_texture_gen2_processing_subdescriptor) == ARRIMXF_OK)
            CopyData(target, texture->gen2.texture_data, texture->gen2.texture_data_length, "texture data");
        copy->texture = texture;
    }
    if (descriptor->clip != nullptr && target.status() == ARRIMXF_OK) {
        auto* clip = reinterpret_cast<arrimxf_clip_subdescriptor_t*>(
            target.place(descriptor->clip, sizeof *descriptor->clip, "clip subdescriptor"));
        if (clip != nullptr) {
            CopyData(target, clip->user_pixel_mask, clip->user_pixel_mask_length, "user pixel mask");
            arrimxf_color_processing_t& processing = clip->color_processing;
            const uint32_t luts =
                processing.lut3d_count < ARRIMXF_MAX_LUT3D ? processing.lut3d_count : ARRIMXF_MAX_LUT3D;
            for (uint32_t i = 0; i < luts; ++i)
                CopyData(target, processing.lut3d[i].data, processing.lut3d[i].data_length, "3D LUT data");
            for (arrimxf_tbcc_list_t* list : {&processing.forward_tbcc, &processing.inverse_tbcc}) {
                const uint32_t entries = list->entry_count < ARRIMXF_MAX_TBCC ? list->entry_count : ARRIMXF_MAX_TBCC;
                for (uint32_t i = 0; i < entries; ++i)
                    CopyData(target, list->entries[i].data, list->entries[i].length, "TBCC data set");
            }
        }
        copy->clip = clip;
    }
    return target.status();
}

} // namespace

extern "C" int arrimxf_essence_subdescriptors_copy(const arrimxf_picture_essence_descriptor_t* descriptor,
                                                   arrimxf_picture_essence_descriptor_t* copy, uint8_t* area,
                                                   uint64_t size, uint64_t* space)
{
    if (descriptor == nullptr || copy == nullptr || (area == nullptr && size != 0))
        return arrimxf::NullArgument(kFunction);
    DownwardArea target(area, size, false);
    const int status = Copy(descriptor, copy, target);
    if (status != ARRIMXF_OK)
        return status;
    if (space != nullptr)
        *space = target.used();
    return ARRIMXF_OK;
}

namespace arrimxf::writer {

int KeepPictureSubdescriptors(const arrimxf_picture_essence_descriptor_t& descriptor,
                              arrimxf_picture_essence_descriptor_t* kept, uint8_t* buffer, uint64_t size,
                              uint64_t front, uint64_t* used, const char* function)
{
    if (kept == nullptr || used == nullptr)
        return arrimxf::NullArgument(function);
    uint8_t* area = buffer != nullptr && front < size ? buffer + front : nullptr;
    const uint64_t room = area != nullptr ? size - front : 0;
    // Measured first: a copy that cannot fit leaves the area (and the records in it) as it was.
    arrimxf_picture_essence_descriptor_t measured{};
    DownwardArea measure(area, room, true);
    int status = Copy(&descriptor, &measured, measure);
    if (status == ARRIMXF_OK) {
        DownwardArea target(area, room, false);
        status = Copy(&descriptor, kept, target);
        *used = target.used();
    }
    if (status != ARRIMXF_OK)
        arrimxf_log(2, "%s: copying picture essence descriptor data failed, %ld (%s)", function,
                    static_cast<long>(status), arrimxf_strerror(status));
    return status;
}

} // namespace arrimxf::writer
