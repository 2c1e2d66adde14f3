// The builder of the packets the job center hands out, one frame at a time.

#include "jobcenter/common/JobPacketBuilder.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvStoredText.h"
#include "jobcenter/archive/ArchivedRecords.h"

#include <cstdlib>
#include <cstring>

// The frame starts with one slot; the key is set only when creation succeeded, and either failure
// lands in fError so every later add does nothing.
JobFrameBuilder::JobFrameBuilder(const char* key)
{
    fFrame = QvFrameCreate(1, &fError);
    if (fFrame != nullptr && fError == kQvNoError)
        fError = QvFrameSetKey(fFrame, key);
}

// A frame still held here is destroyed with the builder: release failed or was never called, or
// appendTo failed or was never called.
JobFrameBuilder::~JobFrameBuilder()
{
    if (fFrame != nullptr)
        QvFrameDestroyFrame(fFrame);
}

void JobFrameBuilder::fail(QvError code)
{
    // Only the first real code is kept: a zero code never clears a failure, and a later failure
    // never replaces the first.
    if (fError == kQvNoError && code != kQvNoError)
        fError = code;
}

QvPayloadRec* JobFrameBuilder::newPayload(const char* key, QvDataType type)
{
    // Once the builder has failed no payload is made, so callers that get null simply return.
    if (fError != kQvNoError)
        return nullptr;
    QvError code = kQvNoError;
    QvPayloadRec* payload = QvPayloadCreate(type, &code);
    // A payload made but left in error is destroyed here too; a null result without a code still
    // fails, with kQvPacketErrorPayload.
    if (payload == nullptr || code != kQvNoError) {
        QvPayloadDestroyPayload(payload);
        fail(code != kQvNoError ? code : kQvPacketErrorPayload);
        return nullptr;
    }
    code = QvPayloadSetKey(payload, key);
    if (code != kQvNoError) {
        QvPayloadDestroyPayload(payload);
        fail(code);
        return nullptr;
    }
    return payload;
}

// Every payload ends here either in the frame or destroyed with its code recorded, so no add
// method leaks after a failed setter; a non-zero incoming code skips the frame.
void JobFrameBuilder::add(QvPayloadRec* payload, QvError code)
{
    if (payload == nullptr)
        return;
    if (code == kQvNoError)
        code = fFrame->fFreeSlotCount > 0 ? QvFrameAppendPayload(fFrame, payload) : QvFrameAddPayload(fFrame, payload);
    if (code != kQvNoError) {
        QvPayloadDestroyPayload(payload);
        fail(code);
    }
}

void JobFrameBuilder::addPayload(QvPayloadRec* payload)
{
    // Null is recorded as kQvPacketErrorPayload; a payload handed in after a failure is still
    // taken over and destroyed.
    if (payload == nullptr) {
        fail(kQvPacketErrorPayload);
        return;
    }
    if (fError != kQvNoError) {
        QvPayloadDestroyPayload(payload);
        return;
    }
    add(payload, kQvNoError);
}

void JobFrameBuilder::addText(const char* key, const std::string& text, QvDataType type, const char* description)
{
    QvPayloadRec* payload = newPayload(key, type);
    if (payload == nullptr)
        return;
    // The size counts the terminating NUL, so "abc" stores four bytes.
    QvError code = QvPayloadSetData(payload, text.c_str(), text.size() + 1);
    if (code == kQvNoError && description != nullptr)
        code = QvPayloadSetDescription(payload, description);
    add(payload, code);
}

void JobFrameBuilder::addInteger(const char* key, int32_t value)
{
    QvPayloadRec* payload = newPayload(key, kQvDataTypeInteger);
    if (payload != nullptr)
        add(payload, QvPayloadSetIntegerData(payload, value));
}

void JobFrameBuilder::addBoolean(const char* key, bool value)
{
    QvPayloadRec* payload = newPayload(key, kQvDataTypeBoolean);
    if (payload != nullptr)
        add(payload, QvPayloadSetBooleanData(payload, value));
}

void JobFrameBuilder::addCount(const char* key, uint64_t value, QvDataType type)
{
    QvPayloadRec* payload = newPayload(key, type);
    if (payload != nullptr)
        add(payload, QvPayloadSetData(payload, &value, sizeof value));
}

void JobFrameBuilder::addTextList(const char* key, const std::vector<std::string>& texts)
{
    QvPayloadRec* payload = newPayload(key, kQvDataTypeChoice);
    if (payload == nullptr)
        return;
    QvError code = QvPayloadSetIntegerData(payload, 0);
    // At least one element is asked for, so an empty vector does not get a null from calloc(0)
    // that would read as a failure.
    void** elements = static_cast<void**>(std::calloc(texts.empty() ? 1 : texts.size(), sizeof(void*)));
    if (elements == nullptr)
        code = kQvPacketErrorList;
    for (size_t index = 0; code == kQvNoError && index < texts.size(); ++index) {
        elements[index] = strdup(texts[index].c_str());
        if (elements[index] == nullptr)
            code = kQvPacketErrorList;
    }
    QvListRec* list = nullptr;
    if (code == kQvNoError)
        list = QvListCreate(kQvDataTypeString, elements, static_cast<uint32_t>(texts.size()), &free, &code);
    // When no list was made, the array and each string copied so far are freed here; calloc zeroed
    // the rest, so freeing those slots is harmless.
    if (list == nullptr || code != kQvNoError) {
        if (elements != nullptr)
            for (size_t index = 0; index < texts.size(); ++index)
                std::free(elements[index]);
        std::free(elements);
        add(payload, code != kQvNoError ? code : kQvPacketErrorList);
        return;
    }
    code = QvPayloadSetList(payload, list);
    // The list is destroyed here only when the payload refused it; add then destroys the payload
    // and records the code.
    if (code != kQvNoError)
        QvListDestroyList(list);
    add(payload, code);
}

void JobFrameBuilder::addPath(const char* key, const char* rawBytesKey, const std::string& path, QvDataType type)
{
    addText(key, QvStoredText(path), type);
    const std::string raw = QvStoredRawBytes(path);
    if (!raw.empty())
        addText(rawBytesKey, raw);
}

void JobFrameBuilder::addPathList(const char* key, const char* rawBytesKey, const std::vector<std::string>& paths)
{
    std::vector<std::string> texts, raws;
    bool anyRaw = false;
    // texts and raws stay aligned by index, an exact path leaving an empty string in raws, so
    // readers can pair the two lists.
    for (const std::string& path : paths) {
        texts.push_back(QvStoredText(path));
        raws.push_back(QvStoredRawBytes(path));
        anyRaw = anyRaw || !raws.back().empty();
    }
    addTextList(key, texts);
    if (anyRaw)
        addTextList(rawBytesKey, raws);
}

void JobFrameBuilder::addSizeList(const char* key, const std::vector<uint64_t>& sizes)
{
    QvPayloadRec* payload = newPayload(key, kQvDataTypeChoice);
    if (payload == nullptr)
        return;
    QvError code = QvPayloadSetIntegerData(payload, 0);
    void** elements = static_cast<void**>(std::calloc(sizes.empty() ? 1 : sizes.size(), sizeof(void*)));
    if (elements == nullptr)
        code = kQvPacketErrorList;
    for (size_t index = 0; code == kQvNoError && index < sizes.size(); ++index)
        elements[index] = reinterpret_cast<void*>(static_cast<uintptr_t>(sizes[index]));
    QvListRec* list = nullptr;
    if (code == kQvNoError)
        list = QvListCreate(kQvDataTypeULongLong, elements, static_cast<uint32_t>(sizes.size()), nullptr, &code);
    if (list == nullptr || code != kQvNoError) {
        std::free(elements);
        add(payload, code != kQvNoError ? code : kQvPacketErrorList);
        return;
    }
    code = QvPayloadSetList(payload, list);
    if (code != kQvNoError)
        QvListDestroyList(list);
    add(payload, code);
}

void JobFrameBuilder::mergeFrame(QvFrameRec* frame)
{
    if (frame == nullptr)
        return;
    // The count is read once up front; each slot is cleared before its payload moves on, so
    // destroying the source frame afterwards cannot touch a payload now owned here.
    const uint32_t count = QvFrameGetCount(frame);
    for (uint32_t index = 0; index < count; ++index) {
        QvPayloadRec* payload = frame->fPayloads[index];
        frame->fPayloads[index] = nullptr;
        if (fError == kQvNoError)
            add(payload, kQvNoError);
        else
            QvPayloadDestroyPayload(payload);
    }
    // Every slot is empty now: the frame goes alone.
    frame->fFreeSlotCount = frame->fCapacity;
    QvFrameDestroyFrame(frame);
}

QvFrameRec* JobFrameBuilder::release(QvError* error)
{
    // The error is written in both outcomes; on success fFrame is cleared so the destructor leaves
    // the caller's frame alone.
    QvErrorSet(error, fError);
    if (fError != kQvNoError)
        return nullptr;
    QvFrameRec* frame = fFrame;
    fFrame = nullptr;
    return frame;
}

QvError JobFrameBuilder::appendTo(QvPacketRec* packet)
{
    if (fError != kQvNoError)
        return fError;
    if (packet == nullptr)
        return kQvPacketErrorPacket;
    // The packet takes the frame only on success, into a free slot or through QvPacketAddFrame; on
    // failure the builder keeps it and its destructor frees it.
    QvError code = packet->fFreeSlotCount > 0 ? QvPacketAppendFrame(packet, fFrame) : QvPacketAddFrame(packet, fFrame);
    if (code == kQvNoError)
        fFrame = nullptr;
    return code;
}

void JobFrameBuilder::addStoredDate(const char* key, double time)
{
    QvError code = kQvNoError;
    // The string is freed by the unique_ptr on every path; a null result without a code is still
    // recorded as a failure.
    std::unique_ptr<char, decltype(&free)> text(QvDateTimeCreateStringForTime(kQvStoredDateFormat, &code, time), &free);
    if (text == nullptr) {
        fail(code != kQvNoError ? code : -1);
        return;
    }
    addText(key, text.get());
}
