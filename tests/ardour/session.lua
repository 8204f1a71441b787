-- Headless Ardour session: a stereo track fed by a noise generator, Quillon after it, one export
-- per requested "Name=value" setting list. Driven by run-ardour-test.sh through the environment.
--   QUILLON_FORMAT   VST3 or LV2
--   QUILLON_WORK     scratch folder (session and exports go below it)
--   QUILLON_EXPORTS  exports separated by ";", each "name:Param=value,Param=value"

local format = os.getenv ("QUILLON_FORMAT")
local work = os.getenv ("QUILLON_WORK")
local exports = os.getenv ("QUILLON_EXPORTS")
assert (format and work and exports, "environment not set")

local rate = 48000
local s = create_session (work .. "/session", "quillon", rate)
assert (s, "could not create the session")
print ("backend", AudioEngine:current_backend_name ())

local tracks = s:new_audio_track (2, 2, nil, 1, "Signal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
assert (not track:isnil (), "no track")

local generator = ARDOUR.LuaAPI.new_luaproc (s, "ACE Noise")
assert (not generator:isnil (), "no generator")
assert (track:add_processor_by_index (generator, 0, nil, true) == 0, "generator not added")

local proc
if format == "VST3" then
	proc = ARDOUR.LuaAPI.new_plugin (s, "Quillon", ARDOUR.PluginType.VST3, "")
else
	proc = ARDOUR.LuaAPI.new_plugin (s, "https://ondrel.audio/plugins/quillon", ARDOUR.PluginType.LV2, "")
end
assert (not proc:isnil (), "Quillon not found as " .. format)
assert (track:add_processor_by_index (proc, 1, nil, true) == 0, "Quillon not added")

local plugin = proc:to_insert ():plugin (0)
print ("plugin", plugin:name (), plugin:maker ())

-- Control index by parameter name, as a user sees them.
local controls = {}
local ctl = 0
for j = 0, plugin:parameter_count () - 1 do
	if plugin:parameter_is_control (j) and plugin:parameter_is_input (j) then
		local label = plugin:parameter_label (j)
		print ("parameter", ctl, label)
		if controls[label] == nil then controls[label] = ctl end
		ctl = ctl + 1
	end
end

local function apply (settings)
	for name, value in string.gmatch (settings, "([^,=]+)=([^,]+)") do
		local index = controls[name]
		assert (index ~= nil, "no parameter named " .. name)
		assert (ARDOUR.LuaAPI.set_processor_param (proc, index, tonumber (value)), "could not set " .. name)
		print ("set", name, value, ARDOUR.LuaAPI.get_processor_param (proc, index))
	end
end

for entry in string.gmatch (exports, "[^;]+") do
	local name, settings = string.match (entry, "^([^:]+):?(.*)$")
	apply (settings)
	-- Let the settings reach the plug-in before the export starts.
	ARDOUR.LuaAPI.usleep (200000)

	local export = s:simple_export ()
	assert (export:set_preset ("0b3f6d1e-5c2a-4e8f-9a71-3d5c8e2f4a60"), "float WAV preset missing")
	export:set_folder (work .. "/export")
	export:set_name (name)
	export:set_range (0, 2 * rate)
	assert (export:check_outputs (), "no outputs to export")
	assert (export:run_export (), "export failed")
	print ("exported", name)
end

s:save_state ("", false, false, false, false, false)
close_session ()
print ("session closed")
