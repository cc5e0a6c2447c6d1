/* The contract between LUDRA and its plugin libraries: the probe entries, the state exchange,
   the key-event record and the display-handle convention. Plugins include this header and
   nothing else of the program; the plugin manager binds their entries by these names. */
#ifndef LUDRA_PLUGIN_INTERFACE_H
#define LUDRA_PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Type bits a library reports from PS2EgetLibType. */
enum {
    PluginType_GS = 0x01,
    PluginType_PAD = 0x02,
    PluginType_SPU2 = 0x04,
    PluginType_CDVD = 0x08,
    PluginType_DEV9 = 0x10,
    PluginType_USB = 0x20,
    PluginType_FW = 0x40,
};

/* The interface version of each type, as PS2EgetLibVersion2 must report it in bits 16-23. */
enum {
    PluginVersion_GS = 6,
    PluginVersion_PAD = 2,
    PluginVersion_SPU2 = 5,
    PluginVersion_CDVD = 5,
    PluginVersion_USB = 3,
    PluginVersion_FW = 2,
    PluginVersion_DEV9 = 3,
};

/* A plugin's version word: bits 16-23 the interface version; the text shown for it is
   "%d.%d.%d" of bits 8-15, bits 0-7 and bits 24-31. */
#define LUDRA_PLUGIN_VERSION(api, major, minor, patch)                                                   \
    ((uint32_t)(((patch) & 0xff) << 24 | ((api) & 0xff) << 16 | ((major) & 0xff) << 8 | ((minor) & 0xff)))

/* The state exchange of the "freeze" entry. */
typedef struct {
    int32_t size;
    int8_t* data;
} PluginFreezeData;

typedef enum {
    FreezeMode_Load = 0, /* read the state from data */
    FreezeMode_Save = 1, /* write the state into data */
    FreezeMode_Size = 2, /* store the state's size into size */
} FreezeMode;

/* A freeze entry's result: -1 is failure, anything else success. */
#define PLUGIN_FREEZE_FAILED (-1)

/* A key event handed to keyEvent: key is the key code, event 1 pressed, 2 released. */
typedef struct {
    uint32_t key;
    uint32_t event;
} PluginKeyEvent;

enum { PluginKeyPressed = 1, PluginKeyReleased = 2 };

/* Every open entry receives the address of two words: the GS window's native handle, then 0.
   Memory-card component type asked of the component library. */
enum { PluginComponent_Mcd = 8 };

typedef uint32_t (*PS2EgetLibTypeFn)(void);
typedef const char* (*PS2EgetLibNameFn)(void);
typedef uint32_t (*PS2EgetLibVersion2Fn)(uint32_t type);
typedef void (*PS2EsetEmuVersionFn)(const char* name, uint32_t version);

/* The common entries of every type, exported as the type's short name plus the suffix. */
typedef int32_t (*PluginInitFn)(void);
typedef void (*PluginCloseFn)(void);
typedef void (*PluginShutdownFn)(void);
typedef void (*PluginKeyEventFn)(PluginKeyEvent* event);
typedef void (*PluginSetDirFn)(const char* folder);
typedef int32_t (*PluginFreezeFn)(int mode, PluginFreezeData* data);
typedef int32_t (*PluginTestFn)(void);
typedef void (*PluginConfigureFn)(void);
typedef void (*PluginAboutFn)(void);

/* Routines the system hands to plugins. */
typedef void (*PluginIrqRoutine)(void);
/* Schedules a device interrupt after the given number of IOP cycles. */
typedef void (*PluginIrqScheduleRoutine)(int cycles);
/* What a DEV9 or USB interrupt handler entry returns: the routine the scheduled event calls;
   a result of 1 raises the interrupt. */
typedef int (*PluginIrqHandler)(void);

typedef void (*PluginCdvdNewDiskRoutine)(void);

#ifdef __cplusplus
}
#endif

#endif
