/*
 * Keeps one settings record in step with the controls, the embedded distribution panel and the
 * parameter files. A read goes through ReadAndValidate, which runs DoDataExchange and then
 * ValidateRead for the rules that join several fields; loading goes the other way, from file to
 * settings to controls. UpdateControls then refreshes the size texts, binds the panel to the
 * selected distribution, sets the enabled states and reads everything back. The counter busy is
 * raised around validation, message boxes and modal dialogs, so that the focus changes they cause
 * do not start another validation.
 */
#include "batch/dbdialog/CCreateFingerprintDbDlg.h"

#include <QApplication>
#include <QClipboard>

#include <filesystem>

#include "batch/dbdialog/CAdvancedOptDlg.h"
#include "batch/dbdialog/CFolderDialog.h"
#include "batch/dbdialog/CSetAllDistributions.h"
#include "batch/dbdialog/DialogIds.h"
#include "batch/dbdialog/DialogTemplates.h"
#include "batch/dbdialog/SpinDocking.h"
#include "batch/dbrules/DatabaseRules.h"
#include "batch/paramfiles/DistributionConfig.h"
#include "batch/paramfiles/ParameterFile.h"
#include "batch/params/CBatchFingGenParams.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/geometry/ImageGeometry.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/DataExchange.h"

using namespace dbdlg;

namespace {

constexpr const char* kProgramName = "Corvel";
constexpr const char* kClassNames[] = {"Natural",    "Uniform",    "Arch only",  "Left only",
                                       "Right only", "Whorl only", "Tented only"};
constexpr const char* kFileTypeNames[] = {"BMP", "TIFF", "WSQ", "PNG"};
constexpr const char* kParameterFileFilter = "Corvel parameter files (*.cvp)|*.cvp||";
constexpr const char* kDistConfigFilter = "Corvel distribution configuration files (*.cvdc)|*.cvdc||";

struct SRange {
    int lo;
    int hi;
};
constexpr SRange kCropRange{0, 999};
constexpr SRange kResampleDpiRange{100, 1000};
constexpr SRange kFingersRange{1, 1000000};
constexpr SRange kImpressionsRange{1, 100};
constexpr SRange kSeedRange{1, 2147480000};
constexpr SRange kPortRange{1, 65535};
constexpr SRange kStartFingerRange{1, 1000000};
constexpr SRange kFingersPerSubfolderRange{10, 1000000};
constexpr SRange kNoiseRange{1, 5};

struct SSpinRange {
    int id;
    int lo;
    int hi;
    int step;
};
constexpr SSpinRange kSpinRanges[] = {
    {kCropXSpin, 0, 256, 4},           {kCropYSpin, 0, 256, 2},
    {kResampleDpiSpin, 100, 1000, 1},  {kNumFingersSpin, 1, 1000000, 1},
    {kNumImpressionsSpin, 1, 100, 1},  {kSeedSpin, 1, 2147480000, 1},
    {kStartFingerSpin, 0, 1000000, 1}, {kFingersPerSubfolderSpin, 10, 10000000, 1},
};

// The check follows the exchange because it tests the value just read: a crop of 1000 against
// 0..999 fails, 999 passes.
void ExchangeInt(CDataExchange& dx, int id, int& value, SRange range) {
    DDX_Text(dx, id, value);
    DDV_MinMaxInt(dx, value, range.lo, range.hi);
}

// A combo index; towards the controls an index the list does not hold shows the first entry,
// so what the list shows is what will be read.
void ExchangeComboIndex(CDataExchange& dx, CComboBox* combo, int id, int& index) {
    if (!dx.m_bSaveAndValidate && (index < 0 || index >= combo->GetCount())) {
        // A local takes the zero, so the stored index stays as loaded until the next read replaces
        // it with the entry shown.
        int first = 0;
        DDX_CBIndex(dx, id, first);
        return;
    }
    DDX_CBIndex(dx, id, index);
}

// Strips white space at both ends; text of nothing but white space gives an empty string. For "
// out " the first kept index is 2 and the last 4, so 4 - 2 + 1 = 3 characters remain.
std::string Trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Guards the size texts in UpdateControls: a loaded file may hold an index outside the lists, and
// the texts are made before the controls are read back.
bool ValidGeometryIndices(const SDatabaseSettings& s) {
    return s.sensorArea >= 0 && s.sensorArea < kSensorAreaCount && s.resolutionIndex >= 0 &&
           s.resolutionIndex < kResolutionCount;
}

}  // namespace

SDatabaseDialogFolders SystemDatabaseDialogFolders() {
    return {UserDataFolder(kProgramName), ProgramFolder()};
}

CCreateFingerprintDbDlg::CCreateFingerprintDbDlg(QWidget* parent, SDatabaseDialogFolders folders_)
    : CDialog(kCreateFingerprintDbTemplate, parent), folders(std::move(folders_)) {
    OnClicked(kBrowse, [this] { OnBnClickedBrowse(); });
    OnClicked(kAdvanced, [this] { OnBnClickedAdvanced(); });
    OnClicked(kLoad, [this] { OnBnClickedLoad(); });
    OnClicked(kSaveAs, [this] { OnBnClickedSaveAs(); });
    OnClicked(kSaveAsDefault, [this] { OnBnClickedSaveAsDefault(); });
    OnClicked(kServerMode, [this] { OnBnClickedServerMode(); });
    OnClicked(kResample, [this] { OnBnClickedResample(); });
    OnClicked(IDOK, [this] { OnBnClickedOk(); });
    OnSelChange(kArea, [this] { OnSettingChanged(); });
    OnSelChange(kResolution, [this] { OnSettingChanged(); });
    for (int id : {kResampleDpi, kCropX, kCropY}) {
        OnKillFocus(id, [this] {
            // Focus that moves for a validation or a message box, or leaves with the window,
            // is not the user leaving the edit.
            if (busy == 0 && isActiveWindow()) {
                OnSettingChanged();
            }
        });
    }
    OnClicked(kSaveIso, [this] { OnBnClickedSaveIso(); });
    OnClicked(kUseSubfolders, [this] { OnBnClickedFingersPerSubdir(); });
    OnSelChange(kDistribution, [this] { OnCbnSelchangeDistribution(); });
    OnClicked(kSetAllDistributions, [this] { OnBnClickedSetAllDistributions(); });
    OnClicked(kSaveDistConfig, [this] { OnBnClickedSaveDistConfig(); });
}

std::string CCreateFingerprintDbDlg::GetDefaultParametersPath() const {
    return DefaultParametersPath(folders.userDataFolder);
}

std::string CCreateFingerprintDbDlg::GetFallbackParametersPath() const {
    return FallbackParametersPath(folders.programFolder);
}

// Shows a box with busy raised. A counter rather than a flag, since boxes also open during
// validation: busy then goes from 1 to 2 and back to 1, and the outer guard still holds.
int CCreateFingerprintDbDlg::Message(const std::string& text, unsigned flags) {
    ++busy;
    const int answer = AfxMessageBox(text, flags);
    --busy;
    return answer;
}

// Gives false when a check has ended the exchange, including the CUserException thrown by
// ValidateRead. The exchange writes straight into settings, so after a failure the fields read
// before the failing one already hold their new values.
bool CCreateFingerprintDbDlg::ReadAndValidate() {
    ++busy;
    const bool ok = UpdateData(true);
    --busy;
    return ok;
}

void CCreateFingerprintDbDlg::FillCombos() {
    auto fill = [this](int id, auto&& texts) {
        auto* combo = Item<CComboBox>(id);
        // Runs at each exchange towards the controls, so a list that already has entries is left
        // alone; otherwise every load would append the same texts again.
        if (combo->GetCount() == 0) {
            for (const std::string& text : texts) {
                combo->AddString(QString::fromStdString(text));
            }
        }
    };
    // "(none)" takes index 0, so generator i stands at index i + 1 of the background list, and
    // backgroundType counts the same way.
    std::vector<std::string> areas, resolutions, backgrounds{"(none)"}, classes, fileTypes;
    for (int i = 0; i < kSensorAreaCount; ++i) {
        areas.push_back(FormatAreaString(i));
    }
    for (int i = 0; i < kResolutionCount; ++i) {
        resolutions.push_back(FormatResolutionString(i));
    }
    const CCorvelBackgroundGeneratorArray& generators = *GetBackgroundGenerators();
    for (int i = 0; i < generators.GetSize(); ++i) {
        backgrounds.push_back(generators.GetAt(i)->GetName());
    }
    classes.assign(std::begin(kClassNames), std::end(kClassNames));
    fileTypes.assign(std::begin(kFileTypeNames), std::end(kFileTypeNames));
    fill(kArea, areas);
    fill(kResolution, resolutions);
    fill(kBackground, backgrounds);
    fill(kClassDistribution, classes);
    fill(kFileType, fileTypes);
}

void CCreateFingerprintDbDlg::SetRanges() {
    for (const SSpinRange& r : kSpinRanges) {
        auto* spin = Item<CSpinButtonCtrl>(r.id);
        spin->SetRange32(r.lo, r.hi);
        spin->SetStep(r.step);
    }
    Item<CSliderCtrl>(kBackgroundNoise)->SetRange(kNoiseRange.lo, kNoiseRange.hi, true);
}

void CCreateFingerprintDbDlg::DoDataExchange(CDataExchange& dx) {
    SDatabaseSettings& s = settings;
    // Lists and ranges come before the values. ExchangeComboIndex compares an index with the
    // number of entries, so with an empty list every stored index would count as out of range.
    if (!dx.m_bSaveAndValidate) {
        FillCombos();
        SetRanges();
    }
    ExchangeComboIndex(dx, Item<CComboBox>(kArea), kArea, s.sensorArea);
    ExchangeComboIndex(dx, Item<CComboBox>(kResolution), kResolution, s.resolutionIndex);
    ExchangeInt(dx, kCropX, s.cropX, kCropRange);
    ExchangeInt(dx, kCropY, s.cropY, kCropRange);
    ExchangeComboIndex(dx, Item<CComboBox>(kBackground), kBackground, s.backgroundType);
    DDX_Slider(dx, kBackgroundNoise, s.backgroundNoise);
    DDX_Check(dx, kResample, s.resample);
    ExchangeInt(dx, kResampleDpi, s.resampleDpi, kResampleDpiRange);
    ExchangeInt(dx, kNumFingers, s.numFingers, kFingersRange);
    ExchangeInt(dx, kNumImpressions, s.numImpressions, kImpressionsRange);
    ExchangeInt(dx, kSeed, s.seed, kSeedRange);
    ExchangeComboIndex(dx, Item<CComboBox>(kClassDistribution), kClassDistribution, s.classDistribution);
    DDX_Check(dx, kGeneratePores, s.generatePores);
    DDX_Check(dx, kTenFingers, s.tenFingersMode);
    DDX_Check(dx, kSaveIso, s.saveIsoTemplate);
    DDX_Check(dx, kSaveSingularities, s.saveSingularities);
    DDX_Check(dx, kServerMode, s.serverMode);
    ExchangeInt(dx, kServerPort, s.serverPort, kPortRange);
    ExchangeComboIndex(dx, Item<CComboBox>(kFileType), kFileType, s.fileType);
    DDX_Text(dx, kBaseFileName, s.baseFileName);
    DDX_Text(dx, kOutputDirectory, s.outputDirectory);
    ExchangeInt(dx, kStartFinger, s.startFinger, kStartFingerRange);
    DDX_Check(dx, kOverwrite, s.overwrite);
    DDX_Check(dx, kUseSubfolders, s.useSubfolders);
    ExchangeInt(dx, kFingersPerSubfolder, s.fingersPerSubfolder, kFingersPerSubfolderRange);
    // Last, because these checks combine fields that must all have been read: area, resolution,
    // crop and resampling, or start finger and number of fingers.
    if (dx.m_bSaveAndValidate) {
        ValidateRead(dx);
    }
}

void CCreateFingerprintDbDlg::ValidateRead(CDataExchange& dx) {
    SDatabaseSettings& s = settings;
    // Trimmed in settings but not in the edit. A path of blanks becomes empty here, which lets
    // OnBnClickedOk ask for a directory instead of calling it invalid.
    s.outputDirectory = Trimmed(s.outputDirectory);

    // Rounding changes the values in place, so they are written back to the edits; otherwise the
    // user would see a crop that differs from the one used.
    RoundUpCrop(s.cropX, s.cropY);
    SetDlgItemInt(kCropY, s.cropY);
    SetDlgItemInt(kCropX, s.cropX);

    const SImageSize size =
        OutputImageSize(s.sensorArea, s.resolutionIndex, s.cropX, s.cropY, s.resample != 0, s.resampleDpi);
    if (size.width < kMinOutputSide || size.height < kMinOutputSide) {
        Message("Output image size too small", MB_ICONEXCLAMATION);
        if (size.width < kMinOutputSide) {
            // Proposes a smaller crop by taking off the missing pixels: with a width 10 below the
            // minimum, a crop of 50 becomes 40. The proposal goes to the edit alone; this read
            // still fails, and the new value counts from the next one.
            SetDlgItemInt(kCropX, s.cropX + size.width - kMinOutputSide);
        }
        if (size.height < kMinOutputSide) {
            SetDlgItemInt(kCropY, s.cropY + size.height - kMinOutputSide);
        }
        // When both sides are too small, the width decides which edit is marked.
        dx.PrepareEditCtrl(size.width < kMinOutputSide ? kCropX : kCropY);
        dx.Fail();
    }

    // The last finger is still a valid start: with 10 fingers, 10 passes and 11 is refused.
    if (s.startFinger > s.numFingers) {
        dx.PrepareEditCtrl(kStartFinger);
        GotoDlgCtrl(kStartFinger);
        Message("Invalid start finger number", MB_ICONEXCLAMATION);
        throw CUserException();
    }

    // A loaded file may hold values no control shows (advanced options, the distributions not
    // on the panel): the whole run is checked before it can be saved or started.
    CBatchFingGenParams params;
    // The filled params are dropped; what counts here is the returned text, where empty means that
    // the settings can be run.
    if (const std::string error = FillBatchParams(s, params); !error.empty()) {
        // The edit to focus is found from the wording of the error. If FillBatchParams words these
        // messages differently, the message still appears but the focus no longer moves to the
        // base name.
        if (error.find("filePrefix") != std::string::npos ||
            error.find("base file name") != std::string::npos) {
            GotoDlgCtrl(kBaseFileName);
        }
        Message(error, MB_ICONEXCLAMATION);
        throw CUserException();
    }
}

bool CCreateFingerprintDbDlg::OnInitDialog() {
    DockSpinButtons(*this);
    CDialog::OnInitDialog();
    auto* selector = Item<CComboBox>(kDistribution);
    for (const SDistributionInfo& info : g_DistributionInfo) {
        selector->AddString(QString::fromUtf8(info.name));
    }
    // Gives each distribution its full parameter range first, so that the panel has limits to show
    // even if neither parameter file can be loaded; a failed load changes nothing.
    for (int i = 0; i < kDistributionCount; ++i) {
        settings.distributions[i].min = g_DistributionInfo[i].rangeMin;
        settings.distributions[i].max = g_DistributionInfo[i].rangeMax;
    }

    // Held in a QPointer, which turns null when the panel is deleted; BindPanel tests for that.
    panel = new CDistributionParametersDlg(this);
    const QRect label = ItemRect(kDistributionLabel);
    const QRect group = ItemRect(kGenerationGroup);
    const QSize panelSize = DialogClientSize(kDistributionPanelTemplate);
    const int right = group.x() + group.width() - 20;
    const QPoint topLeft(label.x() + (right - label.x() - panelSize.width()) / 2,
                         label.y() + label.height() + 10);
    panel->CreateChild(this, topLeft);
    panel->ShowWindow(true);

    // The fallback file is tried only when the user's default file fails, and the message appears
    // only when both do.
    if (!LoadParameters(GetDefaultParametersPath()) && !LoadParameters(GetFallbackParametersPath())) {
        Message("Cannot load default parameters.", MB_ICONERROR);
    }
    // Must precede UpdateControls: without a selected entry BindPanel returns early and the panel
    // stays unbound.
    selector->SetCurSel(0);
    UpdateControls();
    ShowItem(kSaveDistConfig, false);
    return true;
}

void CCreateFingerprintDbDlg::BindPanel() {
    const int selected = Item<CComboBox>(kDistribution)->GetCurSel();
    if (!panel || selected < 0 || selected >= kDistributionCount) {
        return;
    }
    const SDistributionInfo& info = g_DistributionInfo[selected];
    // The panel edits the record inside settings directly, so its changes need no exchange here.
    // Whoever replaces the distributions must bind again, or the sliders keep showing the old
    // values.
    panel->SetDistribution(&settings.distributions[selected], info.rangeMin, info.rangeMax, info.valueFormat);
}

void CCreateFingerprintDbDlg::UpdateServerModeStates() {
    const bool server = IsDlgButtonChecked(kServerMode) == BST_CHECKED;
    EnableItem(kServerPort, server);
    EnableItem(kOverwrite, !server);
    if (server) {
        // Server mode forces overwriting on and locks the box. Leaving server mode unlocks it but
        // keeps it ticked, as the earlier state is not stored.
        CheckDlgButton(kOverwrite, BST_CHECKED);
    }
}

// Brings what depends on the settings up to date. The size texts come from settings, while the
// enabled states come from the check boxes, so the controls must already show the settings when
// this is called.
void CCreateFingerprintDbDlg::UpdateControls() {
    const SDatabaseSettings& s = settings;
    // With an index out of range, the size texts keep their previous content.
    if (ValidGeometryIndices(s)) {
        SetDlgItemText(kImageSize, QString::fromStdString(
                                       FormatImageSize(SensorImageSize(s.sensorArea, s.resolutionIndex))));
        SetDlgItemText(
            kOutputSize,
            QString::fromStdString(FormatOutputImageSize(OutputImageSize(
                s.sensorArea, s.resolutionIndex, s.cropX, s.cropY, s.resample != 0, s.resampleDpi))));
    }
    BindPanel();
    UpdateServerModeStates();
    const bool resample = IsDlgButtonChecked(kResample) == BST_CHECKED;
    EnableItem(kResampleDpi, resample);
    EnableItem(kResampleDpiSpin, resample);
    EnableItem(kSaveSingularities, IsDlgButtonChecked(kSaveIso) == BST_CHECKED);
    const bool subfolders = IsDlgButtonChecked(kUseSubfolders) == BST_CHECKED;
    EnableItem(kFingersPerSubfolder, subfolders);
    EnableItem(kFingersPerSubfolderSpin, subfolders);
    // Reads back what the controls now hold, so that settings takes over the first entry shown for
    // an unknown index and the overwrite box forced on by server mode.
    ReadAndValidate();
}

bool CCreateFingerprintDbDlg::SaveParameters(const std::string& path) {
    if (!ReadAndValidate()) {
        // Nothing is written in this case. Returning true keeps the callers from adding a save
        // error to the message already shown.
        return true;  // the validation message has been shown
    }
    return SaveParameterFile(path, settings);
}

bool CCreateFingerprintDbDlg::LoadParameters(const std::string& path) {
    const bool loaded = LoadParameterFile(path, settings);
    // Before the window exists there are no controls to fill, and the loaded values simply wait in
    // settings. After a failed load the refresh shows the unchanged settings again.
    if (IsCreated()) {
        UpdateData(false);
    }
    return loaded;
}

std::optional<QString> CCreateFingerprintDbDlg::AskFile(bool open, const char* defaultExt,
                                                        const char* filter) {
    FileDialogRequest request;
    request.open = open;
    request.defaultExt = defaultExt;
    request.filter = filter;
    // Opening requires an existing file; saving asks before replacing one.
    request.flags = OFN_HIDEREADONLY | (open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
    ++busy;
    const std::optional<QString> path = RunFileDialog(request, this);
    --busy;
    return path;
}

void CCreateFingerprintDbDlg::OnBnClickedSaveAsDefault() {
    if (!SaveParameters(GetDefaultParametersPath())) {
        Message("Error saving default parameters", MB_ICONERROR);
    }
}

void CCreateFingerprintDbDlg::OnBnClickedSaveAs() {
    const std::optional<QString> path = AskFile(false, "cvp", kParameterFileFilter);
    // Validation comes after the choice of file, so a path may be chosen and still nothing written
    // when a control holds a bad value.
    if (path && !SaveParameters(path->toStdString())) {
        Message("Error saving parameters", MB_ICONERROR);
    }
}

void CCreateFingerprintDbDlg::OnBnClickedLoad() {
    const std::optional<QString> path = AskFile(true, "cvp", kParameterFileFilter);
    if (!path) {
        return;
    }
    if (!LoadParameters(path->toStdString())) {
        Message(
            "Warning: error loading parameters.\nThe file may be corrupted or saved with a different version "
            "of "
            "Corvel.",
            MB_ICONEXCLAMATION);
    }
    // Needed after a failed load too, because LoadParameters has refilled the controls and the
    // enabled states and panel must match them.
    UpdateControls();
}

// Changes the controls without reading them; settings gets the new states at the next read.
void CCreateFingerprintDbDlg::OnBnClickedServerMode() {
    UpdateServerModeStates();
}

void CCreateFingerprintDbDlg::OnBnClickedResample() {
    const bool on = IsDlgButtonChecked(kResample) == BST_CHECKED;
    EnableItem(kResampleDpi, on);
    EnableItem(kResampleDpiSpin, on);
    ReadAndValidate();
}

void CCreateFingerprintDbDlg::OnBnClickedFingersPerSubdir() {
    const bool on = IsDlgButtonChecked(kUseSubfolders) == BST_CHECKED;
    EnableItem(kFingersPerSubfolder, on);
    EnableItem(kFingersPerSubfolderSpin, on);
    ReadAndValidate();
}

void CCreateFingerprintDbDlg::OnBnClickedSaveIso() {
    EnableItem(kSaveSingularities, IsDlgButtonChecked(kSaveIso) == BST_CHECKED);
}

void CCreateFingerprintDbDlg::OnSettingChanged() {
    // A failed check has shown its message; the texts keep the last valid values.
    if (ReadAndValidate()) {
        UpdateControls();
    }
}

// Moving the slider takes the same path as a changed combo: read, check, then refresh.
void CCreateFingerprintDbDlg::OnHScroll(CSliderCtrl*, int) {
    OnSettingChanged();
}

void CCreateFingerprintDbDlg::OnBnClickedBrowse() {
    CFolderDialog picker(GetDlgItemText(kOutputDirectory).toStdString(), 0, this);
    ++busy;
    const int result = picker.DoModal();
    --busy;
    if (result == IDOK) {
        // Only the edit changes here; the next read brings the folder into settings. The picker
        // likewise starts from the text in the edit, which may not have been read yet.
        SetDlgItemText(kOutputDirectory, QString::fromStdString(picker.GetFolderPath()));
    }
}

void CCreateFingerprintDbDlg::OnBnClickedAdvanced() {
    CAdvancedOptDlg advanced(this);
    // The dialog works on a copy, and Cancel drops it. No control here shows these values, so
    // after OK they are checked by FillBatchParams at the next read.
    advanced.options = settings.advanced;
    ++busy;
    const int result = advanced.DoModal();
    --busy;
    if (result == IDOK) {
        settings.advanced = advanced.options;
    }
}

void CCreateFingerprintDbDlg::OnCbnSelchangeDistribution() {
    BindPanel();
}

void CCreateFingerprintDbDlg::OnBnClickedSetAllDistributions() {
    CSetAllDistributions setAll(this, folders.programFolder);
    ++busy;
    const int result = setAll.DoModal();
    --busy;
    if (result == IDOK) {
        settings.distributions = setAll.records;
        // Binds the panel again, so that its sliders and histogram show the replaced record rather
        // than write back their old positions.
        UpdateControls();
    }
}

void CCreateFingerprintDbDlg::OnBnClickedSaveDistConfig() {
    // The description is whatever text the clipboard holds, which is why it is shown for
    // confirmation before a file is chosen. The distributions are saved as they stand in settings,
    // without validating the other controls.
    const std::string description = QApplication::clipboard()->text().toStdString();
    if (Message("Description:\n" + description, MB_YESNO) != IDYES) {
        return;
    }
    const std::optional<QString> path = AskFile(false, "cvdc", kDistConfigFilter);
    if (path && !SaveDistributionConfig(path->toStdString(), description, settings.distributions)) {
        Message("Error saving configuration", MB_ICONERROR);
    }
}

void CCreateFingerprintDbDlg::OnBnClickedOk() {
    if (!ReadAndValidate()) {
        return;
    }
    const std::string& folder = settings.outputDirectory;
    const char* problem = nullptr;
    std::error_code error;
    if (folder.empty()) {
        problem = "Please enter the output directory";
    } else if (!std::filesystem::is_directory(folder, error)) {
        problem = "Invalid output directory";
    }
    if (problem != nullptr) {
        // Focus and selection are set before the message, so the user can type a new path over the
        // old one as soon as the box closes. The dialog stays open.
        GotoDlgCtrl(kOutputDirectory);
        if (auto* edit = Item<CEdit>(kOutputDirectory)) {
            edit->setCursorPosition(0);
            edit->selectAll();
        }
        Message(problem, MB_ICONEXCLAMATION);
        return;
    }
    EndDialog(IDOK);
}
