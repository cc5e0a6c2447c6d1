// Stand-in for the Speedhacks, GS window and Folders pages of the settings dialogs, the least the
// dialogs need of them: empty applicable pages under their own class names; applying the
// Speedhacks page ends the command line's "nohacks" for the run, as the user's own choice.
#pragma once

#include "gui/panels/ApplicablePanel.h"

class GsWindowPanel : public ApplicablePanel
{
public:
    explicit GsWindowPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL) {}
    void Apply() override {}
    void OnSettingsApplied() override {}
};

class SpeedHacksPanel : public ApplicablePanel
{
public:
    explicit SpeedHacksPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL) {}
    void Apply() override;
    void OnSettingsApplied() override {}
};

class FoldersPanel : public ApplicablePanel
{
public:
    explicit FoldersPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL) {}
    void Apply() override {}
    void OnSettingsApplied() override {}
};
