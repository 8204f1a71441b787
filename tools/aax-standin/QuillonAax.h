#pragma once

/* The C interface of the stand-in Quillon.aaxplugin: the seven entry points an AAX host calls, in
   the order it calls them, and the plain records through which the module hands its description
   over. Host and module need nothing else in common. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    QUILLON_AAX_OK = 0,              /* also "yes, the module can be unloaded" */
    QUILLON_AAX_FALSE = 1,           /* "no, objects are still alive" */
    QUILLON_AAX_NULL_POINTER = -1,
    QUILLON_AAX_NOT_STARTED = -2,
    QUILLON_AAX_BAD_INDEX = -3,
    QUILLON_AAX_NO_CLASS = -4,
    QUILLON_AAX_FAILED = -5
};

/* Version of this interface, reported by ACFGetSDKVersion: 1.0. */
#define QUILLON_AAX_INTERFACE_VERSION 0x0000000100000000ull

typedef struct QuillonAaxProperty { uint32_t id; int32_t value; } QuillonAaxProperty;

typedef struct QuillonAaxComponent
{
    int32_t inputStemFormat;
    int32_t outputStemFormat;
    uint32_t numProperties;
    const QuillonAaxProperty* properties;
} QuillonAaxComponent;

typedef struct QuillonAaxEffect
{
    const char* identifier;
    uint32_t numNames;
    const char* const* names;
    uint32_t category;
    uint32_t numComponents;
    int32_t usesOwnEditor;
    uint32_t numMidiNodes;
    uint32_t numMeters;
    uint32_t numSideChainInputs;
    const char* masterBypassIdentifier;
    const char* masterBypassName;
} QuillonAaxEffect;

typedef struct QuillonAaxPlugin
{
    const char* manufacturerName;
    uint32_t numPackageNames;
    const char* const* packageNames;
    uint32_t packageVersion;
    uint32_t numEffects;
    const QuillonAaxEffect* effects;
} QuillonAaxPlugin;

/* One host-visible control of an effect instance. */
typedef struct QuillonAaxControl
{
    char identifier[64];
    char name[64];
    float defaultValue;  /* normalised */
    float value;         /* normalised */
    int32_t numSteps;    /* 0: continuous */
} QuillonAaxControl;

/* What ACFGetClassFactory hands out for the effect-parameters class. */
typedef struct QuillonAaxFactory
{
    void* (*createInstance) (void);
    void (*releaseInstance) (void* instance);
    uint32_t (*getNumControls) (void* instance);
    int32_t (*getControl) (void* instance, uint32_t index, QuillonAaxControl* out);
    int32_t (*setControlValue) (void* instance, uint32_t index, float normalised);
    int32_t (*getControlText) (void* instance, uint32_t index, float normalised, char* text, uint32_t size);
} QuillonAaxFactory;

/* Class and interface identifiers understood by ACFGetClassFactory. */
#define QUILLON_AAX_EFFECT_PARAMETERS_CLASS { 'O','n','D','r','Q','l','r','v','E','f','f','P','a','r','a','m' }
#define QUILLON_AAX_FACTORY_INTERFACE       { 'O','n','D','r','Q','l','r','v','F','a','c','t','o','r','y','1' }

typedef int32_t (*QuillonAaxStartup) (void* host);
typedef int32_t (*QuillonAaxGetSDKVersion) (uint64_t* version);
typedef int32_t (*QuillonAaxRegisterPlugin) (void* host, const QuillonAaxPlugin** plugin);
typedef int32_t (*QuillonAaxRegisterComponent) (void* host, uint32_t index, const QuillonAaxComponent** component);
typedef int32_t (*QuillonAaxGetClassFactory) (void* host, const uint8_t* classId, const uint8_t* interfaceId, void** factory);
typedef int32_t (*QuillonAaxCanUnloadNow) (void* host);
typedef int32_t (*QuillonAaxShutdown) (void* host);

#ifdef __cplusplus
}
#endif
