// One Sony clip opened for its task: its metadata, and the development of a picture.

#include "clips/sony/SonyOpenClip.h"

#include <stdexcept>

namespace {

// Passed as the second argument when the clip reader is created.
constexpr int kValidationMode = 1;
constexpr int64_t kWholeFilePass = -1;
constexpr int64_t kFirstEditUnit = 0;

} // namespace

std::unique_ptr<SonyOpenClip> SonyOpenClip::open(const char* path, Purpose purpose)
{
    const bool thumbnails = purpose == Purpose::kThumbnails;
    std::unique_ptr<SonyOpenClip> clip(new SonyOpenClip());
    // Thumbnails get resolution 1024 and a last argument of 1; recognition gets 256 and 0.
    clip->fSplitter = std::make_unique<RawDecoderSplitter>(false, thumbnails ? 1024 : 256, 0, 0, thumbnails ? 1 : 0);
    std::shared_ptr<std::istream> stream = SonyOpenClipStream(path);
    if (!stream)
        throw std::runtime_error("the clip cannot be opened");
    clip->fReader = SonyCurrentClipReader().createSMDKRandomReader(std::move(stream), kValidationMode);
    if (!clip->fReader)
        throw std::runtime_error("no clip reader");
    RawDecoderSplitter* splitter = clip->fSplitter.get();
    // The splitter receives every handler callback of the reader, so it must stay alive as long as
    // the reader does, which the destructor's order keeps.
    clip->fReader->setHandlers(splitter, splitter, splitter, splitter);
    clip->fReader->read(kWholeFilePass);
    return clip;
}

SonyOpenClip::~SonyOpenClip()
{
    // The reader calls back the splitter: it goes first.
    fReader.reset();
    fSplitter.reset();
}

const SonyMasterMetadata* SonyOpenClip::metadata() const
{
    return fSplitter->masterMetadata() ? &*fSplitter->masterMetadata() : nullptr;
}

QImage SonyOpenClip::developPicture(uint64_t ordinal)
{
    // The wanted ordinal is set before the read so that the splitter's callbacks during that read
    // know which picture to develop. The image is taken out afterwards.
    fSplitter->wantPicture(ordinal);
    fReader->read(kFirstEditUnit);
    return fSplitter->takeImage();
}
