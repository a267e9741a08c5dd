#pragma once
// The kit: our DirectShow base classes, in one include.

#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <control.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include <mmreg.h>

#include "critsec.h"
#include "unknown.h"
#include "reftime.h"
#include "mediatype.h"
#include "basefilter.h"
#include "enumpins.h"
#include "enummediatypes.h"
#include "basepin.h"
#include "baseinputpin.h"
#include "baseoutputpin.h"
#include "outputqueue.h"
#include "persiststream.h"
#include "classfactory.h"
#include "dllentry.h"
#include "dllsetup.h"
