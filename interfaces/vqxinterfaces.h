#pragma once
// The framework's COM contract, for C and C++: class ids, categories, media
// types, format tags and blocks, the marks and their scale, and the interfaces
// shared by the filter module, VqxComponents.dll, every framework filter and
// the applications that use them. The release ships this file as it stands.
//
// C++ gets the interfaces as abstract classes (__uuidof works with MSVC and
// mingw-w64); C, or C++ with CINTERFACE defined, gets them as structs with a
// vtable (pin->lpVtbl->GetDemand(pin, &demand)). The ids are constants in the
// header (inline in C++17, static otherwise): nothing to define or link.
//
// Foreign interfaces: an application that declares another component's
// interface itself (the Sample Grabber's, whose qedit.h current SDKs lack)
// declares it at namespace scope, as this header does, never inside an
// anonymous namespace. There GCC takes the application's own classes for
// every implementation and, in an optimised build, turns a call on the other
// component's object into a call of a pure virtual function, which crashes.

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>
#include <oaidl.h>
#include <mmreg.h>
#include <strmif.h>

#include <stddef.h>

#if defined(__cplusplus) && (__cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))
#define VQX_CONSTANT inline constexpr
#elif defined(__cplusplus)
#define VQX_CONSTANT static constexpr
#else
#define VQX_CONSTANT static const
#endif

#define VQX_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                                      \
    VQX_CONSTANT GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// IID_<iface> and, with mingw-w64's C++, the __uuidof of the interface (MSVC
// takes it from the DECLARE_INTERFACE_IID_ string).
#ifdef __CRT_UUID_DECL
#define VQX_UUID_DECL(iface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                                \
    __CRT_UUID_DECL(iface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#else
#define VQX_UUID_DECL(iface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#endif
#define VQX_INTERFACE_ID(iface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                             \
    VQX_GUID(IID_##iface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8);                                                  \
    VQX_UUID_DECL(iface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)

#if defined(__cplusplus)
#define VQX_STATIC_ASSERT(condition, text) static_assert(condition, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VQX_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#else
#define VQX_STATIC_ASSERT(condition, text) extern int vqx_static_assert_unchecked
#endif

// Named faces of numbered operations, for C++ callers: inline members that
// call the published operation (the vtables and the C view stay as they are).
#if defined(__cplusplus) && !defined(CINTERFACE)
#define VQX_CPP_FACES(...) __VA_ARGS__
#else
#define VQX_CPP_FACES(...)
#endif

// A C++ interface inherits its base's operations; a C vtable lists them again.
#if defined(__cplusplus) && !defined(CINTERFACE)
#define VQX_C_VTABLE(methods)
#else
#define VQX_C_VTABLE(methods) methods
#endif
#define VQX_IUNKNOWN_METHODS                                                                                           \
    STDMETHOD(QueryInterface)(THIS_ REFIID riid, void** ppvObject) PURE;                                               \
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;                                                                              \
    STDMETHOD_(ULONG, Release)(THIS) PURE;

// ---------------------------------------------------------------------------
// Classes (create with CoCreateInstance, CLSCTX_INPROC_SERVER)

// "Velotra ChangeDetection" (VqxChangeDetection.dll): the transform filter
// that marks every value of a one-channel signal.
VQX_GUID(CLSID_VqxChangeDetection, 0xCD0518C0, 0xF1A7, 0x11D2, 0x8E, 0x76, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// "Velotra Signal Adapter" (VqxChangeDetection.dll): the pass-through that lets
// a stock source (the WAVE Parser, a capture filter) feed the change detection.
VQX_GUID(CLSID_VqxSignalAdapter, 0x760AC0BD, 0xB62E, 0x4C85, 0x91, 0x51, 0x54, 0x7D, 0xC6, 0xE2, 0x14, 0x04);
// The framework allocator of VqxComponents.dll; its samples answer IVqxMediaSample.
VQX_GUID(CLSID_VqxMemAllocator, 0x1D1798E0, 0xFE3C, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// The stream description object of VqxComponents.dll (IVqxStreamDescription).
VQX_GUID(CLSID_VqxStreamDescription, 0x1D1798E1, 0xFE3C, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// The framework's property page of VqxComponents.dll, which every framework
// filter names.
VQX_GUID(CLSID_VqxPropertyPage, 0x1D1798E2, 0xFE3C, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);

// ---------------------------------------------------------------------------
// Filter categories (enumerate with ICreateDevEnum::CreateClassEnumerator)

// The framework's transform filters: the change detection and the adapter.
VQX_GUID(CLSID_VqxTransformFilterCategory, 0xA7C154B1, 0xC008, 0x11D2, 0x84, 0xEB, 0x00, 0x60, 0x08, 0x96, 0x29, 0x6E);
// The framework's source filters.
VQX_GUID(CLSID_VqxSourceFilterCategory, 0xA7C154B2, 0xC008, 0x11D2, 0x84, 0xEB, 0x00, 0x60, 0x08, 0x96, 0x29, 0x6E);

// ---------------------------------------------------------------------------
// Media types. Four families: the platform's audio (MEDIATYPE_Audio with
// FORMAT_WaveFormatEx and a WAVEFORMATEX block, any subtype) and three of the
// framework's, each with MEDIASUBTYPE_VqxSignal and a block of its own.

// Signal family: FORMAT_VqxSignal, VQXSIGNALFORMAT.
VQX_GUID(MEDIATYPE_VqxSignal, 0xD8174C63, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// Signal-2 family: FORMAT_VqxSignal2, VQXSIGNALFORMAT2.
VQX_GUID(MEDIATYPE_VqxSignal2, 0xA566B2CE, 0x266B, 0x48EB, 0x90, 0xA4, 0x3E, 0xB1, 0x17, 0xA5, 0x89, 0x2E);
// Extended signal family: FORMAT_VqxSignalEx, VQXSIGNALFORMATEX (the change
// detection does not take it).
VQX_GUID(MEDIATYPE_VqxSignalEx, 0xD8174C60, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// The subtype of all three framework families.
VQX_GUID(MEDIASUBTYPE_VqxSignal, 0xD8174C61, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
VQX_GUID(FORMAT_VqxSignal, 0xD8174C64, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
VQX_GUID(FORMAT_VqxSignal2, 0x36395600, 0x8229, 0x4233, 0x95, 0xE6, 0x53, 0x99, 0x23, 0xC3, 0x51, 0x4E);
VQX_GUID(FORMAT_VqxSignalEx, 0xD8174C62, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);

// Format tags. The change detection takes one channel of signed 8-, 16- or
// 32-bit values: in the audio and signal-2 families 16-bit PCM (tag 1) or
// VQX_FORMAT_TAG_AUDIOSIGNAL, in the signal family VQX_FORMAT_TAG_SIGNAL. Its
// output keeps the input's family with the family's tag and 8 bits.
#define VQX_FORMAT_TAG_AUDIOSIGNAL 0xB370 // audio and signal-2 families
#define VQX_FORMAT_TAG_SIGNAL 0xB380      // signal family

#pragma pack(push, 1)

// FORMAT_VqxSignal: the first 16 bytes of WAVEFORMATEX.
typedef struct VQXSIGNALFORMAT
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
} VQXSIGNALFORMAT;

// FORMAT_VqxSignal2: rates as doubles.
typedef struct VQXSIGNALFORMAT2
{
    WORD wFormatTag;
    WORD nChannels;
    double dSamplesPerSec;
    double dAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
} VQXSIGNALFORMAT2;

// FORMAT_VqxSignalEx: bytes 4 to 35 belong to the framework's other
// components and travel unchanged with the block.
typedef struct VQXSIGNALFORMATEX
{
    WORD wFormatTag;
    WORD nChannels;
    BYTE abFormatData[32];
    WORD nBlockAlign;
    WORD wBitsPerSample;
} VQXSIGNALFORMATEX;

#pragma pack(pop)

VQX_STATIC_ASSERT(sizeof(VQXSIGNALFORMAT) == 16, "VQXSIGNALFORMAT is 16 bytes");
VQX_STATIC_ASSERT(sizeof(VQXSIGNALFORMAT2) == 24 && offsetof(VQXSIGNALFORMAT2, nBlockAlign) == 20,
                  "VQXSIGNALFORMAT2 is 24 bytes");
VQX_STATIC_ASSERT(sizeof(VQXSIGNALFORMATEX) == 40 && offsetof(VQXSIGNALFORMATEX, nBlockAlign) == 36,
                  "VQXSIGNALFORMATEX is 40 bytes");

// ---------------------------------------------------------------------------
// Marks: the change detection delivers one unsigned byte per input value.
// The first value of a stream (a sample with the discontinuity flag) has no
// value before it: its mark repeats the mark of the second value (5, 5, 7
// gives 128 128 127; 5, 7, 7 gives 127 127 128), and a discontinuity sample
// of one value is marked 128. Over a stream's values x (compared as stored
// integers of their width), numpy gives the same marks with
//     np.where(np.diff(x, prepend=x[:2][-1:]) != 0, 127, 128)
// where x[1:] != x[:-1] alone has no entry for the first value.

#define VQX_MARK_CHANGED 127   // the value differs from the one before it (the first value: see above)
#define VQX_MARK_UNCHANGED 128 // the value equals the one before it
// The scale (1/128) the change detection gives every output sample
// (IVqxMediaSample::SetScale1 and SetScale2) and the output's stream
// description (its two scale slots, DescriptionOp2 and DescriptionOp4, which
// C++ calls SetScale1 and SetScale2): a mark times it is the
// mark as a fraction, 1.0 unchanged.
#define VQX_MARK_SCALE 0.0078125

// Parts of IVqxDescriptionExtension2::Extension2Op9.
#define VQX_EXTENSION2_DOUBLE 0x1UL
#define VQX_EXTENSION2_INTEGER 0x2UL
#define VQX_EXTENSION2_FLAGS 0x4UL
#define VQX_EXTENSION2_POINTER 0x8UL
#define VQX_EXTENSION2_ALL 0xFUL

// ---------------------------------------------------------------------------
// Interfaces
// The formatter does not read DECLARE_INTERFACE_IID_(...) as the head of a class.
// clang-format off

// The framework object identity. A pin answers it with its own
// non-delegating identity; the stream description is created for it and
// used as IVqxStreamDescription.
#undef INTERFACE
#define INTERFACE IVqxObject
DECLARE_INTERFACE_IID_(IVqxObject, IUnknown, "D23D42A3-FE39-11D2-8E84-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
};
VQX_INTERFACE_ID(IVqxObject, 0xD23D42A3, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// The stream description: numbered value slots that a filter fills and
// passes downstream. Getters with a NULL out pointer give E_POINTER.
//   Op1/Op2   double slot 1 (get/set)      Op3/Op4   double slot 2
//   Op5/Op6   double slot 3                Op7/Op8   double slot 4
//   Op9       reset every slot, extensions included
//   Op10      copy the whole content of another description
//   Op11/Op12 text (get as a BSTR the caller frees / set, NULL = empty)
//   Op13/Op14 GUID slot                    Op15/Op16 integer slot 1
//   Op17/Op18 integer slot 2
// Defaults: doubles 1.0, integers 0, empty text, GUID_NULL. Its IID is
// IVqxObject's.
// The description's faces, also given to classes that forward its operations
// (a framework pin): each calls the numbered operation of the same object.
#define VQX_STREAM_DESCRIPTION_FACES                                                                                    \
    HRESULT GetScale1(double* pValue) { return DescriptionOp1(pValue); }                                               \
    HRESULT SetScale1(double value) { return DescriptionOp2(value); }                                                  \
    HRESULT GetScale2(double* pValue) { return DescriptionOp3(pValue); }                                               \
    HRESULT SetScale2(double value) { return DescriptionOp4(value); }                                                  \
    HRESULT GetDouble3(double* pValue) { return DescriptionOp5(pValue); }                                              \
    HRESULT SetDouble3(double value) { return DescriptionOp6(value); }                                                 \
    HRESULT GetDouble4(double* pValue) { return DescriptionOp7(pValue); }                                              \
    HRESULT SetDouble4(double value) { return DescriptionOp8(value); }                                                 \
    HRESULT ResetSlots() { return DescriptionOp9(); }                                                                  \
    HRESULT CopyFrom(IVqxStreamDescription* pSource) { return DescriptionOp10(pSource); }                              \
    HRESULT GetText(BSTR* pText) { return DescriptionOp11(pText); }                                                    \
    HRESULT SetText(LPCWSTR text) { return DescriptionOp12(text); }                                                    \
    HRESULT GetGuid(GUID* pValue) { return DescriptionOp13(pValue); }                                                  \
    HRESULT SetGuid(REFGUID value) { return DescriptionOp14(value); }                                                  \
    HRESULT GetInteger1(LONG* pValue) { return DescriptionOp15(pValue); }                                              \
    HRESULT SetInteger1(LONG value) { return DescriptionOp16(value); }                                                 \
    HRESULT GetInteger2(LONG* pValue) { return DescriptionOp17(pValue); }                                              \
    HRESULT SetInteger2(LONG value) { return DescriptionOp18(value); }
#undef INTERFACE
#define INTERFACE IVqxStreamDescription
DECLARE_INTERFACE_IID_(IVqxStreamDescription, IVqxObject, "D23D42A3-FE39-11D2-8E84-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    STDMETHOD(DescriptionOp1)(THIS_ double* pValue) PURE;
    STDMETHOD(DescriptionOp2)(THIS_ double value) PURE;
    STDMETHOD(DescriptionOp3)(THIS_ double* pValue) PURE;
    STDMETHOD(DescriptionOp4)(THIS_ double value) PURE;
    STDMETHOD(DescriptionOp5)(THIS_ double* pValue) PURE;
    STDMETHOD(DescriptionOp6)(THIS_ double value) PURE;
    STDMETHOD(DescriptionOp7)(THIS_ double* pValue) PURE;
    STDMETHOD(DescriptionOp8)(THIS_ double value) PURE;
    STDMETHOD(DescriptionOp9)(THIS) PURE;
    STDMETHOD(DescriptionOp10)(THIS_ IVqxStreamDescription* pSource) PURE;
    STDMETHOD(DescriptionOp11)(THIS_ BSTR* pText) PURE;
    STDMETHOD(DescriptionOp12)(THIS_ LPCWSTR text) PURE;
    STDMETHOD(DescriptionOp13)(THIS_ GUID* pValue) PURE;
    STDMETHOD(DescriptionOp14)(THIS_ REFGUID value) PURE;
    STDMETHOD(DescriptionOp15)(THIS_ LONG* pValue) PURE;
    STDMETHOD(DescriptionOp16)(THIS_ LONG value) PURE;
    STDMETHOD(DescriptionOp17)(THIS_ LONG* pValue) PURE;
    STDMETHOD(DescriptionOp18)(THIS_ LONG value) PURE;
    VQX_CPP_FACES(VQX_STREAM_DESCRIPTION_FACES)
};
VQX_UUID_DECL(IVqxStreamDescription, 0xD23D42A3, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// Marker of an allocator of the framework's kind; it has no operations.
#undef INTERFACE
#define INTERFACE IVqxMemAllocator
DECLARE_INTERFACE_IID_(IVqxMemAllocator, IUnknown, "D23D42A0-FE39-11D2-8E84-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
};
VQX_INTERFACE_ID(IVqxMemAllocator, 0xD23D42A0, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// An allocator of the framework's kind that changes its buffers while it
// stays committed, in one step under its own lock, which every Commit and
// Decommit takes too: a Decommit from another thread (a downstream pin that
// stops) comes wholly before it (VFW_E_NOT_COMMITTED, nothing changed) or
// wholly after it, so whoever resizes never commits an allocator someone
// else decommitted. The new buffers are had before the old ones go:
// VFW_E_BUFFERS_OUTSTANDING while a buffer is out, E_OUTOFMEMORY,
// VFW_E_BADALIGN or E_INVALIDARG leave the buffers as they were. On S_OK
// pActual holds the properties now in force.
#undef INTERFACE
#define INTERFACE IVqxResizableAllocator
DECLARE_INTERFACE_IID_(IVqxResizableAllocator, IUnknown, "0373072B-9ECA-436F-BADE-419E5665B159")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    STDMETHOD(ResizeCommitted)(THIS_ const ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) PURE;
};
VQX_INTERFACE_ID(IVqxResizableAllocator, 0x0373072B, 0x9ECA, 0x436F, 0xBA, 0xDE, 0x41, 0x9E, 0x56, 0x65, 0xB1, 0x59)

// Extended media sample of the framework allocator: a property block that
// travels with the sample, and two scale values (1.0 until set; the change
// detection's output samples carry VQX_MARK_SCALE in both).
#define VQX_IVQXMEDIASAMPLE_METHODS                                                                                    \
    /* A copy of the block in task memory; the caller frees it with CoTaskMemFree. */                                  \
    /* A sample without a block hands out an empty one. */                                                             \
    STDMETHOD(GetPropertyBlock)(THIS_ ULONG* pcbBlock, BYTE** ppBlock) PURE;                                           \
    /* The sample keeps its own copy of the block. */                                                                  \
    STDMETHOD(SetPropertyBlock)(THIS_ ULONG cbBlock, const BYTE* pBlock) PURE;                                         \
    STDMETHOD(SetScale1)(THIS_ double scale) PURE;                                                                     \
    STDMETHOD(SetScale2)(THIS_ double scale) PURE;                                                                     \
    STDMETHOD(GetScale1)(THIS_ double* pScale) PURE;                                                                   \
    STDMETHOD(GetScale2)(THIS_ double* pScale) PURE;
#undef INTERFACE
#define INTERFACE IVqxMediaSample
DECLARE_INTERFACE_IID_(IVqxMediaSample, IUnknown, "D23D42A1-FE39-11D2-8E84-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    VQX_IVQXMEDIASAMPLE_METHODS
};
VQX_INTERFACE_ID(IVqxMediaSample, 0xD23D42A1, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// The framework allocator's samples also answer this extension, so that a
// property copy asks the block's size before it fetches a copy of the block
// (task memory even when it is empty). The same object as IVqxMediaSample.
#undef INTERFACE
#define INTERFACE IVqxMediaSampleEx
DECLARE_INTERFACE_IID_(IVqxMediaSampleEx, IVqxMediaSample, "1F3A22FC-62C4-48F3-9FE7-232CB3AE294F")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS VQX_IVQXMEDIASAMPLE_METHODS)
    // The size GetPropertyBlock would hand out.
    STDMETHOD(GetPropertyBlockSize)(THIS_ ULONG* pcbBlock) PURE;
};
VQX_INTERFACE_ID(IVqxMediaSampleEx, 0x1F3A22FC, 0x62C4, 0x48F3, 0x9F, 0xE7, 0x23, 0x2C, 0xB3, 0xAE, 0x29, 0x4F)

// First extension of a stream description.
//   Op1/Op2   double slot (get/set)        Op3/Op4   integer slot
//   Op5/Op6   number of entries of the entry list (get/set; new entries 0)
//   Op7/Op8   entry at an index (get/set; setting past the end grows the list,
//             up to 1048576 entries; reading past the end gives E_INVALIDARG)
//   Op9/Op10  text (BSTR the caller frees / set, NULL = empty)
//   Op11/Op12 second double slot           Op13/Op14 GUID slot
//   Op15      reset this extension         Op16/Op17 pointer-sized slot
#undef INTERFACE
#define INTERFACE IVqxDescriptionExtension1
DECLARE_INTERFACE_IID_(IVqxDescriptionExtension1, IUnknown, "99825EDE-3394-11D3-8EAD-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    STDMETHOD(Extension1Op1)(THIS_ double* pValue) PURE;
    STDMETHOD(Extension1Op2)(THIS_ double value) PURE;
    STDMETHOD(Extension1Op3)(THIS_ LONG* pValue) PURE;
    STDMETHOD(Extension1Op4)(THIS_ LONG value) PURE;
    STDMETHOD(Extension1Op5)(THIS_ ULONG* pCount) PURE;
    STDMETHOD(Extension1Op6)(THIS_ ULONG count) PURE;
    STDMETHOD(Extension1Op7)(THIS_ LONG index, LONG* pValue) PURE;
    STDMETHOD(Extension1Op8)(THIS_ LONG index, LONG value) PURE;
    STDMETHOD(Extension1Op9)(THIS_ BSTR* pText) PURE;
    STDMETHOD(Extension1Op10)(THIS_ LPCWSTR text) PURE;
    STDMETHOD(Extension1Op11)(THIS_ double* pValue) PURE;
    STDMETHOD(Extension1Op12)(THIS_ double value) PURE;
    STDMETHOD(Extension1Op13)(THIS_ GUID* pValue) PURE;
    STDMETHOD(Extension1Op14)(THIS_ REFGUID value) PURE;
    STDMETHOD(Extension1Op15)(THIS) PURE;
    STDMETHOD(Extension1Op16)(THIS_ ULONG_PTR* pValue) PURE;
    STDMETHOD(Extension1Op17)(THIS_ ULONG_PTR value) PURE;
    VQX_CPP_FACES(
    HRESULT GetDouble(double* pValue) { return Extension1Op1(pValue); }
    HRESULT SetDouble(double value) { return Extension1Op2(value); }
    HRESULT GetInteger(LONG* pValue) { return Extension1Op3(pValue); }
    HRESULT SetInteger(LONG value) { return Extension1Op4(value); }
    HRESULT GetEntryCount(ULONG* pCount) { return Extension1Op5(pCount); }
    HRESULT SetEntryCount(ULONG count) { return Extension1Op6(count); }
    HRESULT GetEntry(LONG index, LONG* pValue) { return Extension1Op7(index, pValue); }
    HRESULT SetEntry(LONG index, LONG value) { return Extension1Op8(index, value); }
    HRESULT GetText(BSTR* pText) { return Extension1Op9(pText); }
    HRESULT SetText(LPCWSTR text) { return Extension1Op10(text); }
    HRESULT GetSecondDouble(double* pValue) { return Extension1Op11(pValue); }
    HRESULT SetSecondDouble(double value) { return Extension1Op12(value); }
    HRESULT GetGuid(GUID* pValue) { return Extension1Op13(pValue); }
    HRESULT SetGuid(REFGUID value) { return Extension1Op14(value); }
    HRESULT ResetExtension() { return Extension1Op15(); }
    HRESULT GetPointerSlot(ULONG_PTR* pValue) { return Extension1Op16(pValue); }
    HRESULT SetPointerSlot(ULONG_PTR value) { return Extension1Op17(value); })
};
VQX_INTERFACE_ID(IVqxDescriptionExtension1, 0x99825EDE, 0x3394, 0x11D3, 0x8E, 0xAD, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// Second extension of a stream description.
//   Op1/Op2   double slot (get/set)        Op3/Op4   integer slot
//   Op5       flags (get)                  Op6/Op7   pointer-sized slot
//   Op8       flags (set)
//   Op9       copy the parts selected by a mask of VQX_EXTENSION2_* from
//             another extension (itself is fine)
#undef INTERFACE
#define INTERFACE IVqxDescriptionExtension2
DECLARE_INTERFACE_IID_(IVqxDescriptionExtension2, IUnknown, "E68EA16E-8AD4-11D3-8F08-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    STDMETHOD(Extension2Op1)(THIS_ double* pValue) PURE;
    STDMETHOD(Extension2Op2)(THIS_ double value) PURE;
    STDMETHOD(Extension2Op3)(THIS_ LONG* pValue) PURE;
    STDMETHOD(Extension2Op4)(THIS_ LONG value) PURE;
    STDMETHOD(Extension2Op5)(THIS_ ULONG* pFlags) PURE;
    STDMETHOD(Extension2Op6)(THIS_ ULONG_PTR* pValue) PURE;
    STDMETHOD(Extension2Op7)(THIS_ ULONG_PTR value) PURE;
    STDMETHOD(Extension2Op8)(THIS_ ULONG flags) PURE;
    STDMETHOD(Extension2Op9)(THIS_ ULONG parts, IVqxDescriptionExtension2* pSource) PURE;
    VQX_CPP_FACES(
    HRESULT GetDouble(double* pValue) { return Extension2Op1(pValue); }
    HRESULT SetDouble(double value) { return Extension2Op2(value); }
    HRESULT GetInteger(LONG* pValue) { return Extension2Op3(pValue); }
    HRESULT SetInteger(LONG value) { return Extension2Op4(value); }
    HRESULT GetFlags(ULONG* pFlags) { return Extension2Op5(pFlags); }
    HRESULT GetPointerSlot(ULONG_PTR* pValue) { return Extension2Op6(pValue); }
    HRESULT SetPointerSlot(ULONG_PTR value) { return Extension2Op7(value); }
    HRESULT SetFlags(ULONG flags) { return Extension2Op8(flags); }
    HRESULT CopyParts(ULONG parts, IVqxDescriptionExtension2* pSource) { return Extension2Op9(parts, pSource); })
};
VQX_INTERFACE_ID(IVqxDescriptionExtension2, 0xE68EA16E, 0x8AD4, 0x11D3, 0x8F, 0x08, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// The framework's pin interface, answered by every pin of a framework filter
// beside IPin: three stream settings handed along a graph, through pins
// without it in between. None of the operations takes a lock.
#undef INTERFACE
#define INTERFACE IVqxPin
DECLARE_INTERFACE_IID_(IVqxPin, IUnknown, "D23D42A4-FE39-11D2-8E84-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    // The stream description, flowing downstream: an input pin holds its
    // upstream's, an output pin its own (E_FAIL when it has none).
    STDMETHOD(GetStreamDescription)(THIS_ IVqxStreamDescription** ppDescription) PURE;
    // Input pin: takes the reference, only while the filter is stopped
    // (E_FAIL otherwise). Output pin: copies the content into its own.
    STDMETHOD(SetStreamDescription)(THIS_ IVqxStreamDescription* pDescription) PURE;
    // Input pin: pulls the nearest upstream description. Output pin: pushes
    // its own to every framework input pin downstream.
    STDMETHOD(PropagateStreamDescription)(THIS) PURE;
    // The description's IVqxDescriptionExtension1, and an output pin's call of
    // its Extension1Op17 (E_FAIL on an input pin).
    STDMETHOD(GetDescriptionExtension1)(THIS_ IUnknown** ppExtension) PURE;
    STDMETHOD(ApplyDescriptionExtension1)(THIS_ ULONG_PTR arg) PURE;
    // The same for IVqxDescriptionExtension2 and its Extension2Op7.
    STDMETHOD(GetDescriptionExtension2)(THIS_ IUnknown** ppExtension) PURE;
    STDMETHOD(ApplyDescriptionExtension2)(THIS_ ULONG_PTR arg) PURE;
    // The stream-enabled flag, flowing downstream: a disabled input refuses
    // samples, a disabled output neither commits its allocator nor delivers.
    STDMETHOD(GetStreamEnabled)(THIS_ BOOL* pEnabled) PURE;
    // Output pin: stores it and pushes it downstream when connected.
    STDMETHOD(SetStreamEnabled)(THIS_ BOOL enabled) PURE;
    // Input pin: pulls the nearest upstream flag (TRUE when there is none).
    // Output pin: pushes its own downstream.
    STDMETHOD(PropagateStreamEnabled)(THIS) PURE;
    // The demand, a number flowing upstream; a filter's inputs get the
    // maximum of its outputs' demands.
    STDMETHOD(GetDemand)(THIS_ ULONG* pDemand) PURE;
    // Input pin: stores it and pushes it upstream. Output pin: stores it and
    // tells its filter.
    STDMETHOD(SetDemand)(THIS_ ULONG demand) PURE;
    // Input pin: pushes its demand upstream. Output pin: takes the maximum of
    // the demands downstream.
    STDMETHOD(PropagateDemand)(THIS) PURE;
};
VQX_INTERFACE_ID(IVqxPin, 0xD23D42A4, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// A property page hands a filter a window and message numbers; the filter
// reports state, connection and setting changes there with SendMessageW.
#undef INTERFACE
#define INTERFACE IVqxNotifyPropertyPage
DECLARE_INTERFACE_IID_(IVqxNotifyPropertyPage, IUnknown, "D23D42A5-FE39-11D2-8E84-00104BB924B2")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    STDMETHOD(SetNotifyWindow)(THIS_ HWND hwnd) PURE;
    STDMETHOD(SetStateMessage)(THIS_ UINT message) PURE;
    STDMETHOD(SetConnectionMessage)(THIS_ UINT message) PURE;
    STDMETHOD(SetChangeMessage)(THIS_ UINT message) PURE;
};
VQX_INTERFACE_ID(IVqxNotifyPropertyPage, 0xD23D42A5, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// The signal adapter's own settings. Channel: which channel of an interleaved
// input it passes on, 1 for the first (the default); persisted with the
// filter's IPersistStream. SetChannel takes VQX_ADAPTER_FIRST_CHANNEL to
// VQX_ADAPTER_LAST_CHANNEL (E_INVALIDARG otherwise);
// a channel the connected input does not have is refused with E_INVALIDARG,
// and a change is refused with VFW_E_WRONG_STATE unless the filter is stopped
// (setting the channel it has is S_OK in any state). A change marks the
// filter dirty and is reported to a property page's window (the change
// message of IVqxNotifyPropertyPage). GetChannel: E_POINTER for NULL.
#define VQX_ADAPTER_FIRST_CHANNEL 1
#define VQX_ADAPTER_LAST_CHANNEL 64
#undef INTERFACE
#define INTERFACE IVqxSignalAdapter
DECLARE_INTERFACE_IID_(IVqxSignalAdapter, IUnknown, "3AE4DCD2-FFE5-49AB-8A18-FF8E9FF1C58F")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    STDMETHOD(GetChannel)(THIS_ ULONG* pChannel) PURE;
    STDMETHOD(SetChannel)(THIS_ ULONG channel) PURE;
};
VQX_INTERFACE_ID(IVqxSignalAdapter, 0x3AE4DCD2, 0xFFE5, 0x49AB, 0x8A, 0x18, 0xFF, 0x8E, 0x9F, 0xF1, 0xC5, 0x8F)


// ---------------------------------------------------------------------------
// Live capture: "Velotra Audio Capture" (VqxComponents.dll), a framework
// source over the platform's shared-mode audio capture. Its one output pin
// offers the endpoint's mix format and 16-bit PCM of the same rate and
// channels; its samples carry times from the device position; the filter
// offers a reference clock driven by the device.
// clang-format on
VQX_GUID(CLSID_VqxAudioCapture, 0x4F0D6C31, 0x8B2E, 0x4A57, 0x9E, 0x3C, 0x61, 0x0B, 0x5D, 0x27, 0xC4, 0x18);

// Sent to the graph when the device skipped values (a position jump or the
// engine's discontinuity): param1 the values lost in that gap, param2 all
// values lost since the filter left Stopped (both clipped to 32 bits). The
// sample after the gap has the discontinuity flag.
#define EC_VQX_VALUESLOST (0x8000 + 0x5631)

// What a capture has done since the filter last left Stopped.
typedef struct VQXCAPTURESTATUS
{
    ULONGLONG values;      // values (frames) delivered
    ULONGLONG lostValues;  // values the device skipped
    ULONG gaps;            // gaps met
    ULONG qualityMessages; // quality messages that reached the pin
    LONGLONG devicePeriod; // the device period (100 ns)
    HRESULT failure;       // what ended the capture, S_OK while none
    LONGLONG runStart;     // the last Run's start: a sample's start time plus it is the clock's time then
} VQXCAPTURESTATUS;
// clang-format off

// The capture source's device. SetDevice takes an endpoint id (exactly) or a
// friendly name (whole, ignoring case); NULL or "" chooses the default capture
// endpoint, which is also the choice of a new filter. It is taken only while
// the filter is stopped (VFW_E_WRONG_STATE) and only for an active capture
// endpoint (VELO_E_FAIL, 0x80430000, with an error object naming it); a
// connected pin keeps its type only where the new device takes it
// (VFW_E_TYPE_NOT_ACCEPTED otherwise). GetDevice gives the choice as set
// ("" for the default). GetEndpointCount and GetEndpoint list the active
// capture endpoints: friendly name, id, whether it is the default, and its
// mix format (task memory; any out pointer but the count may be NULL).
// GetStatus: E_POINTER for NULL.
#undef INTERFACE
#define INTERFACE IVqxAudioCapture
DECLARE_INTERFACE_IID_(IVqxAudioCapture, IUnknown, "4F0D6C32-8B2E-4A57-9E3C-610B5D27C418")
{
    VQX_C_VTABLE(VQX_IUNKNOWN_METHODS)
    STDMETHOD(SetDevice)(THIS_ LPCWSTR device) PURE;
    STDMETHOD(GetDevice)(THIS_ BSTR* pDevice) PURE;
    STDMETHOD(GetEndpointCount)(THIS_ ULONG* pCount) PURE;
    STDMETHOD(GetEndpoint)(THIS_ ULONG index, BSTR* pFriendlyName, BSTR* pEndpointId, BOOL* pIsDefault,
                           WAVEFORMATEX** ppMixFormat) PURE;
    STDMETHOD(GetStatus)(THIS_ VQXCAPTURESTATUS* pStatus) PURE;
};
VQX_INTERFACE_ID(IVqxAudioCapture, 0x4F0D6C32, 0x8B2E, 0x4A57, 0x9E, 0x3C, 0x61, 0x0B, 0x5D, 0x27, 0xC4, 0x18)
#undef INTERFACE
// clang-format on
