/*
 * Applying the page clears a single override flag and saves no settings.
 */
#include "gui/panels/SettingsPages.h"

#include "gui/LudraApp.h"

void SpeedHacksPanel::Apply()
{
    ludraApp().Overrides.DisableSpeedhacks = false;
}
