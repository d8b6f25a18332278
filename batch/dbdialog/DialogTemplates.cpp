/*
 * Describes the layout of four dialogs as constant tables, one row per control, which the
 * templates at the end join to a number, a title and a size. A row gives the id, the kind and the
 * text, then x, y, width and height, and optionally a style. Rows with id -1 are labels and
 * frames, which have no id of their own to be found by. The order of rows matters, as a spin
 * button belongs to the edit field just before it. Positions are absolute, so a row put in between
 * means shifting those below it by hand.
 */
#include "batch/dbdialog/DialogTemplates.h"

#include "batch/dbdialog/DialogIds.h"
#include "platform/ui/MessageBox.h"

using namespace dbdlg;

namespace {

// UDS_AUTOBUDDY makes the preceding control the buddy of an up-down control. A row put between an
// edit field and its spin button would therefore become the buddy instead, and DockSpinButtons
// would no longer find the edit field through it.
constexpr unsigned kSpin = UDS_AUTOBUDDY;

// DockSpinButtons replaces the listed place and height of a spin button and keeps just its width:
// the start finger field spans 76 to 130, so its 11 wide button moves to 119 and the field shrinks
// from 54 to 43. The two size texts hold unfilled %d fields, and FormatImageSize and
// FormatOutputImageSize build the same wording with numbers. The generation group is empty right
// of x 181 from y 124 down to its bottom at 301, enough for the 211 by 169 distribution panel. The
// button labelled Start carries IDOK, the end code that leads to a run.
constexpr DlgItem kDbItems[] = {
    {-1, CtlKind::GroupBox, "Scanner parameters", 7, 7, 433, 89},
    {-1, CtlKind::Static, "Acquisition area:", 15, 25, 58, 8},
    {kArea, CtlKind::ComboBox, "", 76, 23, 143, 58},
    {-1, CtlKind::Static, "Resolution:", 15, 42, 58, 8},
    {kResolution, CtlKind::ComboBox, "", 76, 40, 143, 58},
    {kImageSize, CtlKind::Static, "Image size: %d x %d pixels", 15, 60, 102, 11},
    {-1, CtlKind::Static, "Crop borders:", 124, 61, 48, 8},
    {kCropX, CtlKind::Edit, "", 174, 59, 32, 14, ES_NUMBER},
    {kCropXSpin, CtlKind::Spin, "", 208, 59, 11, 14, kSpin},
    {-1, CtlKind::Static, "x", 209, 61, 6, 8},
    {kCropY, CtlKind::Edit, "", 217, 59, 32, 14, ES_NUMBER},
    {kCropYSpin, CtlKind::Spin, "", 245, 58, 11, 14, kSpin},
    {kOutputSize, CtlKind::Static, "Output image size: %d x %d pixels", 15, 79, 150, 11},
    {-1, CtlKind::Static, "Background type:", 238, 25, 72, 8},
    {kBackground, CtlKind::ComboBox, "", 313, 23, 68, 74},
    {-1, CtlKind::Static, "Background noise:", 238, 42, 67, 8},
    {kBackgroundNoise, CtlKind::Slider, "", 307, 37, 80, 21, TBS_AUTOTICKS},
    {kResample, CtlKind::CheckBox, "Resample to new resolution:", 268, 61, 111, 10},
    {kResampleDpi, CtlKind::Edit, "", 380, 59, 39, 14, ES_NUMBER},
    {kResampleDpiSpin, CtlKind::Spin, "", 417, 58, 11, 14, kSpin},
    {-1, CtlKind::Static, "DPI", 422, 61, 14, 8},

    {kGenerationGroup, CtlKind::GroupBox, "Generation parameters", 7, 99, 433, 202},
    {-1, CtlKind::Static, "&Number of fingers:", 15, 115, 78, 8},
    {kNumFingers, CtlKind::Edit, "", 95, 113, 62, 14, ES_NUMBER},
    {kNumFingersSpin, CtlKind::Spin, "", 159, 113, 9, 14, kSpin},
    {-1, CtlKind::Static, "&Impressions per finger:", 15, 133, 78, 8},
    {kNumImpressions, CtlKind::Edit, "", 95, 131, 62, 14, ES_NUMBER},
    {kNumImpressionsSpin, CtlKind::Spin, "", 159, 134, 9, 14, kSpin},
    {-1, CtlKind::Static, "&Generator seed:", 15, 151, 78, 8},
    {kSeed, CtlKind::Edit, "", 95, 149, 62, 14, ES_NUMBER},
    {kSeedSpin, CtlKind::Spin, "", 159, 154, 9, 14, kSpin},
    {-1, CtlKind::Static, "&Class distribution:", 15, 170, 78, 8},
    {kClassDistribution, CtlKind::ComboBox, "", 95, 168, 62, 125},
    {kGeneratePores, CtlKind::CheckBox, "Generate pores", 15, 187, 85, 10},
    {kTenFingers, CtlKind::CheckBox, "Ten-fingers mode", 15, 201, 85, 10},
    {kSaveIso, CtlKind::CheckBox, "Save ISO templates", 15, 215, 84, 10},
    {kSaveSingularities, CtlKind::CheckBox, "Save singularities in templates", 26, 228, 120, 10},
    {kAdvanced, CtlKind::PushButton, "&Advanced generation options...", 15, 248, 129, 14},
    {kServerMode, CtlKind::CheckBox, "Run in server mode", 15, 276, 83, 10},
    {-1, CtlKind::Static, "Port:", 100, 276, 19, 8},
    {kServerPort, CtlKind::Edit, "", 121, 274, 43, 14, ES_NUMBER},
    {kDistributionLabel, CtlKind::Static, "Distribution of:", 181, 112, 51, 8},
    {kDistribution, CtlKind::ComboBox, "", 233, 110, 111, 74},
    {kSetAllDistributions, CtlKind::PushButton, "Set all distributions...", 350, 109, 83, 15},

    {-1, CtlKind::GroupBox, "Output settings", 7, 304, 433, 74},
    {-1, CtlKind::Static, "File type:", 15, 318, 32, 8},
    {kFileType, CtlKind::ComboBox, "", 49, 316, 53, 46},
    {-1, CtlKind::Static, "Base file name:", 120, 318, 55, 8},
    {kBaseFileName, CtlKind::Edit, "", 177, 316, 75, 14},
    {-1, CtlKind::Static, "Output directory:", 15, 337, 58, 8},
    {kOutputDirectory, CtlKind::Edit, "", 74, 335, 296, 14},
    {kBrowse, CtlKind::PushButton, "&Browse...", 374, 335, 58, 14},
    {-1, CtlKind::Static, "Start fro&m finger:", 15, 359, 60, 8},
    {kStartFinger, CtlKind::Edit, "", 76, 357, 54, 14, ES_NUMBER},
    {kStartFingerSpin, CtlKind::Spin, "", 117, 353, 11, 14, kSpin},
    {kOverwrite, CtlKind::CheckBox, "Over&write existing files without asking", 134, 360, 145, 10},
    {kUseSubfolders, CtlKind::CheckBox, "Fingers per subdirectory:", 280, 360, 99, 10},
    {kFingersPerSubfolder, CtlKind::Edit, "", 380, 357, 47, 14, ES_NUMBER},
    {kFingersPerSubfolderSpin, CtlKind::Spin, "", 424, 358, 11, 14, kSpin},
    {kSaveDistConfig, CtlKind::PushButton, "Save cvdc...", 384, 311, 50, 14, WS_HIDDEN},

    {kSaveAsDefault, CtlKind::PushButton, "Save as default", 7, 383, 78, 14},
    {kSaveAs, CtlKind::PushButton, "Save as...", 95, 383, 50, 14},
    {kLoad, CtlKind::PushButton, "Load...", 155, 383, 50, 14},
    {IDOK, CtlKind::DefPushButton, "Start", 335, 383, 50, 14},
    {IDCANCEL, CtlKind::PushButton, "Cancel", 390, 383, 50, 14},
};

// The three "..." texts are placeholders for the shape, minimum and maximum, the same three values
// that FormatPanelLabels turns into text. The sliders carry no range here; the mapping rules work
// with positions 0 to 100, so a range set elsewhere has to agree with kPanelSliderMax. The rows
// fill the template closely: the graph ends at y 168 of 169, so another row needs a taller
// template as well.
constexpr DlgItem kPanelItems[] = {
    {-1, CtlKind::Static, "Distribution type:", 2, 4, 66, 8},
    {kPanelType, CtlKind::ComboBox, "", 70, 2, 100, 60},
    {-1, CtlKind::Static, "Distribution shape:", 2, 24, 66, 8},
    {kPanelShape, CtlKind::Slider, "", 68, 19, 108, 18, TBS_AUTOTICKS},
    {kPanelShapeLabel, CtlKind::Static, "...", 178, 24, 33, 8},
    {-1, CtlKind::Static, "Minimum value:", 2, 44, 66, 8},
    {kPanelMin, CtlKind::Slider, "", 68, 41, 108, 14, TBS_NOTICKS},
    {kPanelMinLabel, CtlKind::Static, "...", 178, 44, 33, 8},
    {-1, CtlKind::Static, "Maximum value:", 2, 62, 66, 8},
    {kPanelMax, CtlKind::Slider, "", 68, 59, 108, 14, TBS_NOTICKS},
    {kPanelMaxLabel, CtlKind::Static, "...", 178, 62, 33, 8},
    {-1, CtlKind::Static, "Example of data generated according to the distribution:", 2, 81, 207, 8},
    {kPanelGraph, CtlKind::Custom, "CorvelPDFDistGraphCtrl", 2, 92, 206, 76, WS_BORDER},
};

// LBS_SORT lets a file found late land above earlier ones, which is why CSetAllDistributions
// places each description at the index returned by AddString. The description is a Custom row
// because that class supplies the widget itself, a read-only text box, and it recognises the row
// by its id. The long text is one string, joined from adjacent literals, so each piece needs its
// trailing space.
constexpr DlgItem kSetAllItems[] = {
    {-1, CtlKind::Static,
     "This window allows you to quickly set all the distribution parameters, according to some predefined "
     "configurations. If needed, individual parameters can be then adjusted more precisely from the main "
     "database generation window.",
     7, 7, 302, 27},
    {-1, CtlKind::Static, "Configurations:", 7, 40, 110, 8},
    {kConfigurations, CtlKind::ListBox, "", 7, 50, 120, 148, LBS_SORT},
    {-1, CtlKind::Static, "Description:", 135, 40, 110, 8},
    {kDescription, CtlKind::Custom, "description", 135, 50, 174, 148},
    {IDOK, CtlKind::DefPushButton, "OK", 205, 205, 50, 14},
    {IDCANCEL, CtlKind::PushButton, "Cancel", 259, 205, 50, 14},
};

// The second frame has no caption because the "Force singularities" check box sits on its top
// edge, at the same y of 7, and serves as one; the two must move together. The eight coordinate
// fields lack ES_NUMBER, which would admit digits alone and so keep out a minus sign or a decimal
// point. The percentage and probability fields have it, and each is directly followed by its spin
// button. The skip boxes stand 14 units apart, from y 19 to 103.
constexpr DlgItem kAdvancedItems[] = {
    {-1, CtlKind::GroupBox, "Skip generation steps", 7, 7, 164, 111},
    {kSkipPermanentScratches, CtlKind::CheckBox, "Permanent scratches", 18, 19, 147, 10},
    {kSkipFingerContactRegion, CtlKind::CheckBox, "Finger contact region", 18, 33, 147, 10},
    {kSkipPressureDryness, CtlKind::CheckBox, "Pressure/Dryness", 18, 47, 147, 10},
    {kSkipSkinDistortion, CtlKind::CheckBox, "Skin distorsion", 18, 61, 147, 10},
    {kSkipNoising, CtlKind::CheckBox, "Noising and rendering", 18, 75, 147, 10},
    {kSkipRotTransl, CtlKind::CheckBox, "Fingerprint rotation and translation", 18, 89, 147, 10},
    {kSkipBackground, CtlKind::CheckBox, "Background and contrast", 18, 103, 147, 10},
    {-1, CtlKind::GroupBox, "", 180, 7, 152, 111},
    {kForceSingularities, CtlKind::CheckBox, "Force singularities", 185, 7, 76, 10},
    {-1, CtlKind::Static, "Core 1", 190, 30, 30, 8},
    {kCore1X, CtlKind::Edit, "", 222, 27, 31, 14},
    {-1, CtlKind::Static, ",", 256, 31, 4, 8},
    {kCore1Y, CtlKind::Edit, "", 261, 27, 31, 14},
    {-1, CtlKind::Static, "Core 2", 190, 49, 30, 8},
    {kCore2X, CtlKind::Edit, "", 222, 46, 31, 14},
    {-1, CtlKind::Static, ",", 256, 50, 4, 8},
    {kCore2Y, CtlKind::Edit, "", 261, 46, 31, 14},
    {-1, CtlKind::Static, "Delta 1", 190, 75, 30, 8},
    {kDelta1X, CtlKind::Edit, "", 222, 72, 31, 14},
    {-1, CtlKind::Static, ",", 256, 76, 4, 8},
    {kDelta1Y, CtlKind::Edit, "", 261, 72, 31, 14},
    {-1, CtlKind::Static, "Delta 2", 190, 94, 30, 8},
    {kDelta2X, CtlKind::Edit, "", 222, 91, 31, 14},
    {-1, CtlKind::Static, ",", 256, 95, 4, 8},
    {kDelta2Y, CtlKind::Edit, "", 261, 91, 31, 14},
    {-1, CtlKind::GroupBox, "Other advanced options", 7, 124, 325, 59},
    {kUseHighSeedProb, CtlKind::CheckBox, "High seed probability", 16, 139, 86, 10},
    {kHighSeedProb, CtlKind::Edit, "", 107, 138, 56, 14, ES_NUMBER},
    {kHighSeedProbSpin, CtlKind::Spin, "", 159, 144, 10, 14, kSpin},
    {kNoDirMapPerturbations, CtlKind::CheckBox, "No directional image perturbations", 16, 153, 144, 10},
    {kUseVeryLowQuality, CtlKind::CheckBox, "Very low quality probability", 16, 168, 106, 10},
    {kVeryLowQualityPercent, CtlKind::Edit, "", 123, 167, 40, 14, ES_NUMBER},
    {kVeryLowQualityPercentSpin, CtlKind::Spin, "", 159, 173, 10, 14, kSpin},
    {kSaveDirMap, CtlKind::CheckBox, "Save directional image", 195, 133, 122, 10},
    {kSaveFrequencyImage, CtlKind::CheckBox, "Save frequency image", 195, 144, 122, 10},
    {kSaveRidgePattern, CtlKind::CheckBox, "Save ridgeline pattern", 195, 155, 122, 10},
    {kNoExternalMinutiaeRemoval, CtlKind::CheckBox, "Do not remove external minutiae", 195, 169, 128, 10},
    {IDOK, CtlKind::DefPushButton, "OK", 225, 188, 50, 14},
    {IDCANCEL, CtlKind::PushButton, "Cancel", 282, 188, 50, 14},
};

}  // namespace

// A const at namespace scope is local to its source file by default; the extern declarations in
// the header give these four external linkage, so that include has to stay. The size leaves a
// margin of 7: the frames end at 440 of 447 and the buttons at 397 of 404.
const DialogTemplate kCreateFingerprintDbTemplate{204, "Create fingerprint database", 447, 404, kDbItems};
// Alone among the four, the panel has no title and no OK or Cancel row, and passes a final true.
const DialogTemplate kDistributionPanelTemplate{152, "", 211, 169, kPanelItems, true};
const DialogTemplate kSetAllDistributionsTemplate{154, "Set distribution parameters", 316, 226, kSetAllItems};
// The height follows from the last row: the buttons start at 188, are 14 high and leave a margin
// of 7, which makes 209.
const DialogTemplate kAdvancedOptionsTemplate{201, "Advanced generation options", 339, 209, kAdvancedItems};
