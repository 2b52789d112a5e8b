// What assistive tools see of the host's own widgets: the dialog exposes only its visible
// controls, a SysLink is a link named by its text, and an up-down control is a spin button
// named after its buddy, with its number as value and increase / decrease actions; the menu
// button is a push button that has a popup.
#pragma once

// Installs the accessibility factory once per process (later calls do nothing).
void InstallHostAccessibility();
