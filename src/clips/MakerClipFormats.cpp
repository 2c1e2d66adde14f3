// Installs the camera makers' clip formats and their supports into their slots.

#include "clips/MakerClipFormats.h"

#include "clips/CameraSupports.h"
#include "clips/VideoFormats.h"
#include "clips/braw/JobTaskFileVideoBM.h"
#include "clips/canon/JobTaskFileVideoCanon.h"
#include "clips/red/JobTaskFileVideoRed.h"
#include "clips/sony/JobTaskFileVideoSony.h"

// Fills the Blackmagic RAW, RED, Canon and Sony format slots and the RED, Blackmagic RAW and Canon
// support slots, leaving the ARRI and QuickTime slots as they are; Sony gets a factory but no
// support operations. The factories these calls replace are discarded.
void QvInstallMakerClipFormats()
{
    QvSetVideoFormatFactory(QvVideoFormat::kBlackmagicRaw, &JobTaskFileVideoBM::createBMFile);
    QvSetVideoFormatFactory(QvVideoFormat::kRed, &JobTaskFileVideoRed::createRedFile);
    QvSetVideoFormatFactory(QvVideoFormat::kCanon, &JobTaskFileVideoCanon::createCanonFile);
    QvSetVideoFormatFactory(QvVideoFormat::kSony, &JobTaskFileVideoSony::createJobTaskFileVideoSony);
    // RED's start and close are free functions, while the other makers' are static members of
    // their task classes.
    QvSetCameraSupportOperations(QvCameraSupport::kRed, {&initRDSupport, &closeRDSupport});
    QvSetCameraSupportOperations(QvCameraSupport::kBlackmagicRaw,
                                 {&JobTaskFileVideoBM::initBMSupport, &JobTaskFileVideoBM::closeBMSupport});
    QvSetCameraSupportOperations(QvCameraSupport::kCanon,
                                 {&JobTaskFileVideoCanon::initCanonSupport, &JobTaskFileVideoCanon::closeCanonSupport});
}
