// The task row's state over the job center's own task packets: what each stage shows, bars that
// only move forward and restart on a new total, the cancelled and failed marks, and the refusals
// that leave a row as it was.

#include "TaskPageRig.h"

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/QvImages.h"
#include "ui/mainpane/TaskBox.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/toolkit/UiErrors.h"

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

// The task frame's payloads of a packet (a copy of its own).
QvPlistValue Frame(const QvPlistValue& packet)
{
    // A deep copy, so each case edits its own frame and fPacket stays the real finished task.
    return packet.dictionary()->get("kTaskFrameType").deepCopy();
}

// Walks the frame's payloads in order and returns the first dictionary whose "Key" matches;
// entries that are not dictionaries are skipped, and null comes back when nothing matches.
QvPlistDictionary* PayloadOf(QvPlistValue& frame, const std::string& key)
{
    for (size_t index = 0; index < frame.array()->size(); ++index) {
        QvPlistDictionary* payload = frame.array()->at(index).dictionary();
        const std::string* name = payload != nullptr ? payload->get("Key").string() : nullptr;
        if (name != nullptr && *name == key)
            return payload;
    }
    return nullptr;
}

void SetData(QvPlistValue& frame, const std::string& key, const QvPlistValue& data)
{
    QvPlistDictionary* payload = PayloadOf(frame, key);
    // An ASSERT inside a void helper returns from the helper only; the calling test goes on, with
    // the missing key in the message.
    ASSERT_NE(payload, nullptr) << key;
    payload->set("Data", data);
}

void Remove(QvPlistValue& frame, const std::string& key)
{
    for (size_t index = 0; index < frame.array()->size(); ++index) {
        const std::string* name = frame.array()->at(index).dictionary()->get("Key").string();
        if (name != nullptr && *name == key) {
            // Only the first match is removed; it returns at once because the remaining indices
            // have shifted. A key that is absent leaves the frame as it was.
            frame.array()->remove(index);
            return;
        }
    }
}

// Byte counters are stored as unsigned integers.
QvPlistValue Count(uint64_t value)
{
    return QvPlistValue::MakeUnsignedInteger(value);
}

QString Text(const char* key, bool framed)
{
    const QString text = QString::fromStdString(QvStringGetLocalizeNSString(key));
    // A framed text X becomes ***X***, the form used for the cancelled and failed marks.
    return framed ? QStringLiteral("***") + text + QStringLiteral("***") : text;
}

class TaskRow : public TaskPageRig
{
protected:
    void SetUp() override
    {
        TaskPageRig::SetUp();
        // A single 3000-byte file, so task 0 is A001.mov; the job is run to its end so the packet
        // is a finished task's.
        const std::string card = makeFolder("CARD", {{"A001.mov", 3000}});
        const std::string ssd = makeFolder("SSD", {});
        const std::string uuid = startJob("Rows", {card}, {ssd});
        ASSERT_FALSE(uuid.empty());
        ASSERT_TRUE(waitForEnd(uuid));
        fPacket = taskPacket(uuid, 0);
        ASSERT_TRUE(fPacket.isDictionary());
    }

    QvPlistValue fPacket;
};

TEST_F(TaskRow, EachStageShowsItsBarOrItsLabel)
{
    struct Case
    {
        const char* name;
        std::optional<int64_t> stage; // none: the payload is left out
        std::optional<int64_t> error; // none: the payload is left out
        bool cancelled;
        bool copyShown;
        bool verifyShown;
        bool labelShown;
        QString label;
        TaskBox::Background background;
        QString labelToolTip = {}; // a failed task's error in words
    };
    using B = TaskBox::Background;
    const QString noSpace = QStringLiteral("281 (a destination could not be written or synced)");
    // Stage 1 and a missing stage both read as finished. A cancel outranks the stage and the error
    // alike, and any non-zero error code, or a missing error payload, shows the failed mark.
    const Case cases[] = {
        {"not started", 0, 0, false, true, false, false, Text("kVerified", false), B::kInProgress},
        {"copying", 2, 0, false, true, false, false, Text("kVerified", false), B::kInProgress},
        {"verifying", 3, 0, false, false, true, false, Text("kVerified", false), B::kInProgress},
        {"finished", 4, 0, false, false, false, true, Text("kVerified", false), B::kFinished},
        {"stage 1 shows as finished", 1, 0, false, false, false, true, Text("kVerified", false), B::kFinished},
        {"no stage", std::nullopt, 0, false, false, false, true, Text("kVerified", false), B::kFinished},
        {"cancelled while copying", 2, 0, true, false, false, true, Text("kCancelled", true), B::kFinished},
        {"cancelled when finished", 4, 0, true, false, false, true, Text("kCancelled", true), B::kFinished},
        {"cancelled after a failure", 4, 281, true, false, false, true, Text("kCancelled", true), B::kFinished},
        {"failed, a code without words", 4, 27, false, false, false, true, Text("kFailed", true), B::kFinished,
         QStringLiteral("27")},
        {"failed, a full drive", 4, 281, false, false, false, true, Text("kFailed", true), B::kFinished, noSpace},
        {"failed while copying", 2, 5, false, false, false, true, Text("kFailed", true), B::kFinished,
         QStringLiteral("5 (no source item can be copied)")},
        {"no error payload", 4, std::nullopt, false, false, false, true, Text("kFailed", true), B::kFinished},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QvPlistValue frame = Frame(fPacket);
        if (test.stage)
            SetData(frame, "kSubTaskStateKey", QvPlistValue::MakeInteger(*test.stage));
        else
            Remove(frame, "kSubTaskStateKey");
        if (test.error)
            SetData(frame, "kErrorCodeKey", QvPlistValue::MakeInteger(*test.error));
        else
            Remove(frame, "kErrorCodeKey");
        // A fresh TaskBox for each case, so no bar or label carries over from the case before.
        TaskBox row;
        ASSERT_EQ(row.setup(frame, test.cancelled), kQvNoError);
        EXPECT_TRUE(row.filled());
        EXPECT_EQ(row.headerText(), QStringLiteral("A001.mov"));
        // Only the end of the tooltip is checked, since the work folder's path changes from run to
        // run.
        EXPECT_TRUE(row.headerToolTip().endsWith(QStringLiteral("/CARD/A001.mov")));
        EXPECT_EQ(row.iconName(), QvImages::videoFile());
        EXPECT_EQ(row.copyProgress().shown, test.copyShown);
        EXPECT_EQ(row.verifyProgress().shown, test.verifyShown);
        EXPECT_EQ(row.labelShown(), test.labelShown);
        EXPECT_EQ(row.labelText(), test.label);
        EXPECT_EQ(row.background(), test.background);
        EXPECT_EQ(row.labelToolTip(), test.labelToolTip);
    }
}

TEST_F(TaskRow, BarsMoveOnlyForwardAndRestartOnANewTotal)
{
    QvPlistValue frame = Frame(fPacket);
    SetData(frame, "kSubTaskStateKey", QvPlistValue::MakeInteger(2));
    SetData(frame, "kBytesToWriteKey", Count(3000));
    SetData(frame, "kBytesWrittenKey", Count(1000));
    TaskBox row;
    ASSERT_EQ(row.setup(frame, false), kQvNoError);
    EXPECT_EQ(row.copyProgress().maximum, 3000u);
    EXPECT_EQ(row.copyProgress().value, 1000u);

    // A written count that drops leaves the bar where it was.
    SetData(frame, "kBytesWrittenKey", Count(400));
    // updateProgress applies a frame to a row that was already set up, which is where the
    // forward-only rule holds.
    ASSERT_EQ(row.updateProgress(frame, false), kQvNoError);
    // 400 is below the 1000 shown, so the bar stays at 1000.
    EXPECT_EQ(row.copyProgress().value, 1000u);
    SetData(frame, "kBytesWrittenKey", Count(2000));
    ASSERT_EQ(row.updateProgress(frame, false), kQvNoError);
    EXPECT_EQ(row.copyProgress().value, 2000u);

    // A new total restarts the bar from 0 and it advances again to the written count.
    SetData(frame, "kBytesToWriteKey", Count(6000));
    SetData(frame, "kBytesWrittenKey", Count(500));
    // 500 is below the 2000 shown, yet it is taken, because the total changed from 3000 to 6000
    // and the bar restarted from 0.
    ASSERT_EQ(row.updateProgress(frame, false), kQvNoError);
    EXPECT_EQ(row.copyProgress().maximum, 6000u);
    EXPECT_EQ(row.copyProgress().value, 500u);

    // Verifying moves the verify bar the same way.
    SetData(frame, "kSubTaskStateKey", QvPlistValue::MakeInteger(3));
    SetData(frame, "kBytesToVerifyKey", Count(6000));
    SetData(frame, "kBytesVerifiedKey", Count(4500));
    ASSERT_EQ(row.updateProgress(frame, false), kQvNoError);
    EXPECT_EQ(row.verifyProgress().maximum, 6000u);
    EXPECT_EQ(row.verifyProgress().value, 4500u);
    EXPECT_TRUE(row.verifyProgress().shown);
    // At stage 3 the copy bar hides and only the verify bar shows.
    EXPECT_FALSE(row.copyProgress().shown);
}

TEST_F(TaskRow, RefusedFramesLeaveTheRowAsItWas)
{
    TaskBox row;
    ASSERT_EQ(row.setup(Frame(fPacket), false), kQvNoError);
    ASSERT_TRUE(row.labelShown());
    const QString label = row.labelText();

    // A payload without "Key": the walk stops, nothing is redrawn.
    QvPlistValue keyless = Frame(fPacket);
    SetData(keyless, "kSubTaskStateKey", QvPlistValue::MakeInteger(2));
    // Stage 2 and error 9 would change the row if applied, so the row staying as it was proves
    // that none of the frame was used.
    SetData(keyless, "kErrorCodeKey", QvPlistValue::MakeInteger(9));
    QvPlistValue stray = QvPlistValue::MakeDictionary();
    stray.dictionary()->set("Data", Count(1));
    // Put first so the walk meets the keyless payload before any valid one.
    keyless.array()->insert(0, stray);
    EXPECT_EQ(row.updateProgress(keyless, false), kQvTaskRowPayloadWithoutKey);
    EXPECT_TRUE(row.labelShown());
    EXPECT_EQ(row.labelText(), label);
    EXPECT_FALSE(row.copyProgress().shown);

    // A byte counter missing.
    QvPlistValue counterless = Frame(fPacket);
    Remove(counterless, "kBytesVerifiedKey");
    // Without the verified counter the update is refused, and the label keeps its earlier text.
    EXPECT_EQ(row.updateProgress(counterless, false), kQvValueMissing);
    EXPECT_EQ(row.labelText(), label);

    // A label text without a translation shows the key itself, unframed.
    QvScopedLocalisationOverride table;
    // Hidden only for the life of the override, which restores the table when it goes out of
    // scope.
    table.hide("kFailed");
    QvPlistValue failed = Frame(fPacket);
    SetData(failed, "kErrorCodeKey", QvPlistValue::MakeInteger(27));
    TaskBox untranslated;
    // The row still fills; it reports kQvUntranslated and shows the bare key as its label.
    EXPECT_EQ(untranslated.setup(failed, false), kQvUntranslated);
    EXPECT_EQ(untranslated.labelText(), QStringLiteral("kFailed"));
}

TEST_F(TaskRow, ThePacketsRowShowsInTheTableAndAPacketWithoutTaskFrameStaysUnfilled)
{
    TaskTableModel model;
    model.setCount(2, "job");
    // Row 0 gets the real packet; row 1 gets nothing until its update below.
    EXPECT_EQ(model.updateRow(0, fPacket, false), kQvNoError);
    const QModelIndex first = model.index(0);
    EXPECT_TRUE(first.data(kTaskRowFilledRole).toBool());
    EXPECT_EQ(first.data(kTaskRowHeaderTextRole).toString(), QStringLiteral("A001.mov"));
    EXPECT_EQ(first.data(kTaskRowLabelTextRole).toString(), Text("kVerified", false));
    EXPECT_EQ(first.data(kTaskRowBackgroundColorRole).value<QColor>(), *ColorPalette::taskBoxFinishedColor()->nsColor);

    QvPlistValue empty = QvPlistValue::MakeDictionary();
    // A dictionary with no task frame is refused with kQvNoPayload; the row stays unfilled, and
    // its label-shown role has no value at all.
    EXPECT_EQ(model.updateRow(1, empty, false), kQvNoPayload);
    EXPECT_FALSE(model.index(1).data(kTaskRowFilledRole).toBool());
    EXPECT_FALSE(model.index(1).data(kTaskRowLabelShownRole).isValid());
}

} // namespace
