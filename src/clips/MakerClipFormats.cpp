#include "clips/MakerClipFormats.h"

#include "clips/CameraSupports.h"
#include "clips/VideoFormats.h"
#include "clips/braw/JobTaskFileVideoBraw.h"
#include "clips/canon/JobTaskFileVideoCanon.h"
#include "clips/red/JobTaskFileVideoRed.h"
#include "clips/sony/JobTaskFileVideoSony.h"

void QvInstallMakerClipFormats()
{
    QvSetVideoFormatFactory(QvVideoFormat::kBlackmagicRaw, &JobTaskFileVideoBraw::createBrawFile);
    QvSetVideoFormatFactory(QvVideoFormat::kRed, &JobTaskFileVideoRed::createRedFile);
    QvSetVideoFormatFactory(QvVideoFormat::kCanon, &JobTaskFileVideoCanon::createCanonFile);
    QvSetVideoFormatFactory(QvVideoFormat::kSony, &JobTaskFileVideoSony::createJobTaskFileVideoSony);
    QvSetCameraSupportOperations(QvCameraSupport::kRed, {&initRDSupport, &closeRDSupport});
    QvSetCameraSupportOperations(QvCameraSupport::kBlackmagicRaw,
                                 {&JobTaskFileVideoBraw::initBMSupport, &JobTaskFileVideoBraw::closeBMSupport});
    QvSetCameraSupportOperations(QvCameraSupport::kCanon,
                                 {&JobTaskFileVideoCanon::initCanonSupport, &JobTaskFileVideoCanon::closeCanonSupport});
}
