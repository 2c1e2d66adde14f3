#pragma once
// One row of the preset list: the preset's name on the sidebar's offset colour, drawn in the
// selected colour while the preset is active. Hovering an inactive row shows the hover colour;
// an active row keeps its colour. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/sidebar/SidebarCell.h"
#include "ui/toolkit/UiErrors.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;

class PresetCell : public SidebarCell
{
public:
    static constexpr const char* kNibName = "PresetCell";
    static constexpr const char* kNibID = "PresetCellID";
    static constexpr int kHeight = 35;

    explicit PresetCell(QWidget* parent = nullptr);

    // Fills the row from the preset's "kPresetInfoKey" payload (a switch payload: the name in
    // "Description", the activation in "Data") and its UUID; the first failure's code. A payload
    // that is no switch (2050) leaves the row without name and activation.
    [[nodiscard]] QvError setup(const QvPlistValue& payload, const std::string& uuid);
    [[nodiscard]] QvError setColor() override;
    [[nodiscard]] QvError setFont();
    void select();
    void unselect();
    // The preset the row shows.
    const std::optional<std::string>& presetUUID() const { return fUUID; }
    // What the row read of its packet; tests read these.
    const std::optional<uint32_t>& dataType() const { return fDataType; }
    const std::optional<bool>& isActivated() const { return fIsActivated; }

protected:
    void mouseEntered() override;
    void mouseExited() override;
    // The hover area follows the row's size (the table widens its rows after their set-up).
    void resizeEvent(QResizeEvent* event) override;

private:
    // "kEnable" or "kDisable", a blank and the name.
    void setToolTipFor(const char* key);
    std::optional<std::string> fUUID;
    std::optional<uint32_t> fDataType;
    std::optional<bool> fIsActivated;
    QLabel* fName = nullptr;

    QString fNameText;
};
