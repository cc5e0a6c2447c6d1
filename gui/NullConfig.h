// A configuration object with nothing in it: every query and read answers none or false, every
// write is dropped. The settings load and save use it while no configuration object is set.
#pragma once

class wxConfigBase;

wxConfigBase& nullConfigObject();
