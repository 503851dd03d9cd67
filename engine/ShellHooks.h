// What the plug-in shell asks of component classes that live in other libraries: the
// Preset Manager, the Timing Info component and the Module GUI panel.
//
// Each function has a weak default in ShellHooks.cpp that answers as a design without
// that component would. The library that owns the class gives the full definition, which
// takes the default's place when both are linked.
#pragma once
#include "engine/ValueTypes.h"

// ---- Preset Manager (the module's m_pPresetManager) ----
void PresetManagerBuildParameterTable(CInstBase* manager);
float PresetManagerGetParameter(CInstBase* manager, int index);
void PresetManagerSetParameter(CInstBase* manager, int index, float value);
int PresetManagerGetProgram(CInstBase* manager);
void PresetManagerSetCurrentProgram(CInstBase* manager, int program);
void PresetManagerSetProgramName(CInstBase* manager, const CString& name);
CString PresetManagerGetProgramName(CInstBase* manager);
CString PresetManagerGetParameterName(CInstBase* manager, int index);
CString PresetManagerGetParameterDisplay(CInstBase* manager, int index);
CString PresetManagerGetParameterLabel(CInstBase* manager, int index);
// False for a program that does not exist; an unnamed one reads "Program %d".
bool PresetManagerGetProgramNameIndexed(CInstBase* manager, int category, int index, CString& name);
// Number of entries of the parameter table.
int PresetManagerGetParameterCount(CInstBase* manager);

// ---- Timing Info: fires its outputs when the sample rate or the tempo changed ----
void TimingInfoSetHostTiming(CInstBase* timingInfo, float sampleRate, float tempo);

// ---- Module GUI (a module's active panel) ----
// The panel's view area in grid squares relative to its module; all 0 without one.
void ModuleGuiGetViewArea(CInstBase* panel, float* x, float* y, float* width, float* height);
// Draws the panel on its module's body at (column * zoom, row * zoom).
void ModuleGuiDrawPanel(CInstBase* panel, float column, float row, Gdiplus::Graphics* g, float zoom);
