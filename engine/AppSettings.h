// CAppSettings: the program's preferences, read once from the current user's settings key.
#pragma once
#include "platform/mfc/cstring.h"

// Stored form of the editor window's placement (the 44 bytes Windows keeps for a window).
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    struct { LONG x, y; } ptMinPosition, ptMaxPosition;
    struct { LONG left, top, right, bottom; } rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44, "stored as 44 bytes");

// "Software\\Ombrisk\\Korvalumen" under HKEY_CURRENT_USER.
extern CString g_sSettingsKey;

class CAppSettings {
public:
    // Defaults, then the values found in the registry.
    CAppSettings();

    void Read();
    bool ReadWindowPlacement(WINDOWPLACEMENT* pPlacement);

    WINDOWPLACEMENT m_windowPlacement;
    BYTE m_bWindowPlacementRead;
    int32_t m_nToolboxWidth;
    int32_t m_nToolboxPrevWidth;
    int32_t m_nNavigatorWidth;
    int32_t m_nNavigatorPrevWidth;
    BYTE m_bOrderByGroup;
    BYTE m_bShowModules;
    BYTE m_bShowPrimitives;
    BYTE m_bAdvancedMode;
    BYTE m_bDragSelectEnclose;
    BYTE m_bRightClickOutOfModule;
    BYTE m_bEnableAutoRecovery;
    int32_t m_nRecoverySaveFrequency;
    BYTE m_bEnableAutoLink;
    BYTE m_bAutoComplete;
    int32_t m_nCompleteDelay;
    float m_fDefaultZoom;
    int32_t m_nAutoLinkProximity;
    float m_fLinkCurvature;
    int32_t m_nNavigatorUpdates;
    BYTE m_bShowBetaComponents;
    BYTE m_bShowMeasurementsInPixels;
    int32_t m_nPgupOutOfModule;
    int32_t m_nStartupOption;
    int32_t m_nMruListSize;
    BYTE m_bCompileAsYouType;
    BYTE m_bAnimateModules;
    int32_t m_nModuleAnimationSpeed;
    BYTE m_bAutoCloseProperties;
    BYTE m_bLinksOnTop;
    BYTE m_bFileCompression;
    CString m_sPluginsFolder;
    CString m_sLastPluginName;
    CString m_sLastPluginsId;
    CString m_sLastVendorName;
    int32_t m_nLastPluginVersion;
    int32_t m_nOutputDevice;
    int16_t m_nPcKeybdMidiChannel;
};

// The settings singleton, built on first use; the program never writes it back.
CAppSettings* GetAppSettings();
