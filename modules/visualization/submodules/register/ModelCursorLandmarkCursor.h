#pragma once

/// Lets landmark picking use the tab's cursor model (the cursor sub-module's
/// ModelCursor); installed once, by the register sub-modules.
void installModelCursorForLandmarks();
