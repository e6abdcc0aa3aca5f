// Its header includes nothing of the folder.
#pragma once
