#pragma once

#include "platform/ui/DialogTemplate.h"

// The dialog templates of the database dialog (204), the distribution panel (152), the set-all
// dialog (154) and the advanced options (201).
extern const DialogTemplate kCreateFingerprintDbTemplate;
extern const DialogTemplate kDistributionPanelTemplate;
extern const DialogTemplate kSetAllDistributionsTemplate;
extern const DialogTemplate kAdvancedOptionsTemplate;
