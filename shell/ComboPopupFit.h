#pragma once

class QApplication;

/// Makes the list that drops down from any combo box of the application wide
/// enough for the whole text of each item, however narrow the box itself was
/// laid out in its panel ("Deactivated" and "Color-coded FA" were elided in
/// the lists of the narrow Anatomy Slicing and DTI boxes). Only the open list
/// grows, kept on the screen; the boxes keep their widths, so no panel and no
/// window grows. Installing it again does nothing.
void fitComboPopupsToTheirItems(QApplication& application);
