// The image backend's own state, shared by its table and the source layer's close.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/cdvd/IsoImage.h"

// The image the backend reads.
extern isoFile isoReader;
// -1 while no second layer is known.
extern s32 isoLayer1Start;
extern bool isoLayer1Searched;

// The dual-layer search of the open image, remembered in "LayerBreakCache.ini".
void isoSearchLayer1();
// The cache key of an image path: "%X" of the hash over its UTF-16LE code units.
wxString isoLayerCacheKey(const wxString& path);
