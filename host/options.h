// The host's command line.
#pragma once
