// The rig of the sidebar page tests: the program in-process with its sidebar and fixture archives.

#include "SidebarPagesRig.h"

#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/sidebar/ArchivePopOverVC.h"
#include "ui/sidebar/PresetList.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace mavrel::test {

// Shared state is reset first. Fixture archives are built before the program starts so that the
// launch finds them, and afterArchivesBuilt is called only when there are archives.
void SidebarPagesRig::SetUp()
{
    QvShellStateShared().reset();
    ArchivePopOverVC::clearLive();
    if (!fArchivesBeforeStart.empty()) {
        std::filesystem::create_directories(jobsFolder());
        for (const FixtureJob& job : fArchivesBeforeStart)
            BuildArchive(job, jobsFolder(), fWork.path());
        afterArchivesBuilt();
    }
    fProgram = std::make_unique<ProgramHarness>();
    // The harness's start status holds a value only when the start failed.
    ASSERT_FALSE(fProgram->startStatus().has_value());
    ASSERT_TRUE(waitFor([] { return QvShellStateShared().fAppFinishedLoading && Sidebar::shared() != nullptr; }));
    // The launch opens the new-job page.
    ASSERT_TRUE(waitFor([this] { return shownJobPage() != nullptr && shownJobPage()->isLoadedNewJobPage(); }));
}

void SidebarPagesRig::TearDown()
{
    // The program is destroyed before the shared state it used is cleared.
    fProgram.reset();
    ArchivePopOverVC::clearLive();
    QvShellStateShared().reset();
}

AppDelegate& SidebarPagesRig::delegate()
{
    return *AppDelegate::shared();
}

Interface& SidebarPagesRig::bridge()
{
    // The bridge is the delegate's fInterface. It goes straight to the back end, bypassing any
    // requests object set on the delegate or the list.
    return *AppDelegate::shared()->fInterface();
}

Sidebar& SidebarPagesRig::sidebar()
{
    return *Sidebar::shared();
}

PresetList& SidebarPagesRig::presetList()
{
    return *PresetList::shared();
}

JobVC* SidebarPagesRig::shownJobPage()
{
    QvSplitViewController* shared = QvSplitViewController::shared();
    // Null when there is no split view or when its main-pane page is not a JobVC, such as a task
    // or settings page.
    return shared != nullptr ? dynamic_cast<JobVC*>(shared->mainPanePage()) : nullptr;
}

// ---- Readers ----

std::string SidebarPagesRig::run(const std::string& command)
{
    const std::optional<std::string> output = RunShell(command);
    // "<failed>" can never equal the "copied" or "same" markers the tests expect, so a failed
    // command fails the check.
    return output.value_or("<failed>");
}

QJsonValue SidebarPagesRig::readPlist(const std::string& path)
{
    // The script is written once into dataHome and reused. plistlib reads the file, and
    // default=str turns values JSON cannot hold, such as dates or bytes, into strings.
    const std::string script = dataHome() + "/read-plist.py";
    if (!std::filesystem::exists(script))
        WriteFile(script, "import json, plistlib, sys\n"
                          "with open(sys.argv[1], 'rb') as f:\n"
                          "    print(json.dumps(plistlib.load(f), default=str))\n");
    // Errors are thrown away, so a file plistlib can't read yields no JSON, and the function
    // returns a null QJsonValue.
    const std::optional<std::string> output = RunShell("python3 '" + script + "' '" + path + "' 2>/dev/null");
    if (!output)
        return QJsonValue();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*output));
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue();
}

QJsonValue SidebarPagesRig::payloadData(const QJsonValue& plist, const std::string& frame, const std::string& key)
{
    // A missing frame gives an empty array, and then the loop finds nothing.
    const QJsonArray payloads = plist.toObject().value(QString::fromStdString(frame)).toArray();
    for (const QJsonValue& payload : payloads)
        if (payload.toObject().value("Key").toString() == QString::fromStdString(key))
            return payload.toObject().value("Data");
    // Undefined when the frame or the key is absent. toBool then gives false and isBool gives
    // false, which is how a preset with no readable file counts as off.
    return QJsonValue(QJsonValue::Undefined);
}

std::vector<std::string> SidebarPagesRig::presetFolders() const
{
    std::vector<std::string> folders;
    // These are the names of the immediate subdirectories of the presets folder, sorted by the
    // shell's sort. An empty folder gives no lines.
    std::istringstream lines(
        run("find '" + presetsFolder() + "' -mindepth 1 -maxdepth 1 -type d -printf '%f\\n' | sort"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            folders.push_back(line);
    return folders;
}

std::vector<std::string> SidebarPagesRig::activePresetFolders() const
{
    std::vector<std::string> active;
    for (const std::string& uuid : presetFolders()) {
        const QJsonValue stored = readPlist(presetsFolder() + "/" + uuid + "/Preset.plist");
        if (payloadData(stored, "kActivationPresetFrameType", "kPresetIsActivatedKey").toBool())
            active.push_back(uuid);
    }
    return active;
}

std::string SidebarPagesRig::storedPresetName(const std::string& uuid) const
{
    const QJsonValue stored = readPlist(presetsFolder() + "/" + uuid + "/Preset.plist");
    return payloadData(stored, "kPresetInfoFrameType", "kPresetNameKey").toString().toStdString();
}

// ---- Presets ----

std::string SidebarPagesRig::makePreset(const std::string& name, const std::vector<std::string>& folders,
                                        const std::string& pattern)
{
    for (const std::string& folder : folders)
        std::filesystem::create_directories(folder);
    // The folder list is taken beforehand so that the new preset's UUID can be found as the one
    // folder not in it. Failing that, the test is marked failed and an empty string is returned.
    const std::vector<std::string> before = presetFolders();
    QvPacketOwner preset(MakePresetPacket(name, pattern, folders));
    QvError error = 0;
    const QvPlistValue dictionary = QvPacketCreateNSDictionary(preset.get(), &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(bridge().createNewPreset(dictionary), 0);
    for (const std::string& uuid : presetFolders())
        if (std::find(before.begin(), before.end(), uuid) == before.end())
            return uuid;
    ADD_FAILURE() << "no new preset folder for " << name;
    return {};
}

void SidebarPagesRig::switchPreset(const std::string& uuid)
{
    QvError error = -1;
    // The call toggles, so using it twice on the same UUID switches the preset back off. error
    // starts at -1 so that a call that never writes it fails the check.
    bridge().togglePresetActivationWithUUID(uuid, &error);
    EXPECT_EQ(error, 0);
}

std::string SidebarPagesRig::makeJob(const std::string& jobID, const std::vector<std::string>& sources,
                                     const std::vector<std::string>& destinations)
{
    for (const std::string& folder : destinations)
        std::filesystem::create_directories(folder);
    const uint32_t before = bridge().getNumberOfJobs();
    // The function gives an empty string when creating the job fails or the job count has not
    // grown by exactly one.
    if (bridge().createNewJob(MakeJobPacket(jobID, sources, destinations)) != 0 ||
        bridge().getNumberOfJobs() != before + 1)
        return {};
    QvError error = 0;
    // A new job is put at the head of the list.
    const std::optional<std::string> uuid =
        GetStringData(bridge().getMinimalJobDataForJobAt(0, &error), "kUUIDFrameType", "kUUIDKey", &error);
    return uuid.value_or(std::string());
}

// ---- Pages ----

bool SidebarPagesRig::waitFor(const std::function<bool()>& condition)
{
    // QTest::qWaitFor processes events while it polls, so pages can load during the wait. It
    // returns false once kPageWait has passed.
    return QTest::qWaitFor(condition, kPageWait);
}

QvPopover* SidebarPagesRig::settingsPopover()
{
    return sidebar().settingsPopover();
}

QvPopover* SidebarPagesRig::presetPopover()
{
    return sidebar().presetPopover();
}

QvPopover* SidebarPagesRig::archivePopover()
{
    return sidebar().jobArchivePopover();
}

std::vector<InfoItem*> SidebarPagesRig::rows(InfoStack* stack)
{
    std::vector<InfoItem*> found;
    // An absent stack, or one without an info set, has no rows.
    if (stack == nullptr || stack->infoSet() == nullptr)
        return found;
    // Only rows whose view has been made and that are shown are collected. Hidden rows are
    // skipped.
    for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index)
        if (InfoItem* item = stack->infoSet()->madeRowView(index);
            item != nullptr && stack->infoSet()->isRowShown(index))
            found.push_back(item);
    return found;
}

InfoItem* SidebarPagesRig::row(InfoStack* stack, const std::string& key)
{
    for (InfoItem* item : rows(stack))
        if (item->rawName() == key)
            return item;
    return nullptr;
}

std::vector<std::string> SidebarPagesRig::paths(InfoStack* stack)
{
    std::vector<std::string> found;
    for (InfoItem* item : rows(stack))
        if (const std::optional<std::string> path = item->shownPath())
            found.push_back(*path);
    return found;
}

void SidebarPagesRig::click(QWidget* widget)
{
    // The click lands at the widget's centre, which for a preset row is inside the cell.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void SidebarPagesRig::rightClick(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, widget->rect().center());
}

std::vector<int> SidebarPagesRig::dialogTypes() const
{
    std::vector<int> types;
    // The types are listed in the order the dialogs were presented, for comparison with the
    // expected sequences.
    for (const PresentedDialog& dialog : fPresenter.dialogs())
        types.push_back(dialog.request.fType);
    return types;
}

} // namespace mavrel::test
