#pragma once

class CDialog;

// Puts every spin button of the dialog that has a buddy at its buddy's right edge, inside the
// buddy's rectangle, as up-down controls aligned to the right of their buddy are placed.
void DockSpinButtons(CDialog& dialog);
