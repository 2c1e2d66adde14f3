#pragma once
// The per-frame RDD 55 values of arrimxf_dynamic_metadata_t, set by set and in the items' order:
// each value's key record, where the value and its present flag sit in the record, the value's
// width in the file and how it is coded. Writer and reader walk the same tables.

#include "mxf/ArriMxfRecords.h"

#include <cstddef>
#include <cstdint>

namespace arrimxf {

enum class DynamicKind
{
    Float,
    Signed,
    Unsigned,
    Rational,
    Boolean,
    Text
};

struct DynamicField
{
    const arrimxf_match_key_t* key;
    size_t value;   // offset of the value in the record
    size_t present; // offset of its present flag
    uint32_t width; // bytes of the item's value (0: variable, the UTF-16 text)
    DynamicKind kind;
};

#define ARRIMXF_DYNAMIC_FIELD(name, width, kind)                                           \
    DynamicField                                                                           \
    {                                                                                      \
        &arrimxf_key_##name, offsetof(arrimxf_dynamic_metadata_t, name),                   \
            offsetof(arrimxf_dynamic_metadata_t, name##_present), width, DynamicKind::kind \
    }

inline const DynamicField kDynamicPositionFields[] = {
    ARRIMXF_DYNAMIC_FIELD(x_coordinate, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(y_coordinate, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(tilt, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(roll, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(z_coordinate, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(pan, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(coordinate_reference_system, 0, Text),
};

inline const DynamicField kDynamicLensFields[] = {
    ARRIMXF_DYNAMIC_FIELD(focus_distance_metric, 4, Signed),
    ARRIMXF_DYNAMIC_FIELD(focus_distance_imperial, 4, Signed),
    ARRIMXF_DYNAMIC_FIELD(linear_iris, 4, Signed),
    ARRIMXF_DYNAMIC_FIELD(entrance_pupil_offset, 4, Signed),
    ARRIMXF_DYNAMIC_FIELD(axial_nominal_focal_length, 4, Signed),
    ARRIMXF_DYNAMIC_FIELD(axial_effective_focal_length, 4, Signed),
    ARRIMXF_DYNAMIC_FIELD(lens_raw_encoder_focus, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(lens_raw_encoder_iris, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(lens_raw_encoder_focal_length, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(motor_raw_encoder_focus, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(motor_raw_encoder_iris, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(motor_raw_encoder_focal_length, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(optical_image_stabilization, 1, Boolean),
};

inline const DynamicField kDynamicCaptureFields[] = {
    ARRIMXF_DYNAMIC_FIELD(exposure_time, 8, Rational),
    ARRIMXF_DYNAMIC_FIELD(averaged_frames, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(exposure_index, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(nd_filter_index, 2, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(color_temperature, 2, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(tint, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(sensor_sample_rate, 8, Rational),
    ARRIMXF_DYNAMIC_FIELD(nd_filter_density, 4, Float),
    ARRIMXF_DYNAMIC_FIELD(image_checksum, 4, Unsigned),
    ARRIMXF_DYNAMIC_FIELD(secondary_image_checksum, 4, Unsigned),
};

#undef ARRIMXF_DYNAMIC_FIELD

} // namespace arrimxf
