-- Renders a note of the LV2 plug-in from a DAW's timeline, headless: a session on the dummy audio
-- backend, a MIDI track with the plug-in as its instrument, a MIDI region holding one note, and
-- the session's range exported to a WAV file. Run twice by ardour_render.sh: first to make the
-- session (a factory preset loaded and the volume edited, then saved), then to load the saved
-- session again and export once more, so the plug-in's restored state can be compared.
-- Environment: QUILLON_ARDOUR_WORK (the work folder), QUILLON_ARDOUR_STEP ("create" or "reload").
local work = assert(os.getenv("QUILLON_ARDOUR_WORK"), "QUILLON_ARDOUR_WORK is not set")
local step = os.getenv("QUILLON_ARDOUR_STEP") or "create"
local uri = "urn:velmont:quillon-ii"
local rate = 48000
local length = 3 * rate          -- region and export range, samples
local volumeParameter = 46       -- "Volume"
-- The port is in dB: 20·log10(0.5), the engine's volume 0.5.
local editedVolume = 20 * math.log(0.5, 10)

local session = nil

local function fail(message)
  print("FAILED: " .. message)
  pcall(close_session)
  os.exit(1)
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")

local function export(name)
  local ex = session:simple_export()
  ex:set_range(0, length)
  ex:set_name(name)
  -- "WAV @ session-rate", one of the export presets the program ships.
  if not ex:set_preset("75969a1c-3133-4694-864b-a1fa50e43348") then fail("no WAV export preset") end
  ex:set_folder(work .. "/export")
  if not ex:run_export() then fail("export " .. name) end
  print("exported: " .. name)
end

local function instrument(route)
  local proc = route:the_instrument()
  if proc:isnil() then fail("the track has no instrument") end
  return proc
end

if step == "create" then
  session = create_session(work .. "/sess", "sess", rate)
  if not session then fail("no session") end

  local listed = false
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.unique_id == uri and p:is_instrument() then listed = true end
  end
  if not listed then fail("the plug-in is not listed as an instrument") end

  local info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
  local tracks = session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Quillon",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local route = tracks:front()
  local track = route:to_track()
  local proc = instrument(route)
  local plugin = proc:to_insert():plugin(0)
  print("instrument: " .. plugin:name() .. ", parameters " .. plugin:parameter_count())

  -- A factory preset, then one parameter moved away from it.
  local preset = plugin:preset_by_uri(uri .. ":preset-006")
  if not preset or not preset.valid then fail("factory preset 6 not found") end
  if not plugin:load_preset(preset) then fail("factory preset 6 did not load") end
  print("preset: " .. preset.label)
  -- The plug-in takes a restored state as the truth over the ports in the block that follows
  -- it, so the edit waits for later blocks, as a user's would.
  ARDOUR.LuaAPI.usleep(200000)
  ARDOUR.LuaAPI.set_processor_param(proc, volumeParameter, editedVolume)

  -- A MIDI region: the Lua bindings make no empty MIDI source, so one is bounced from the
  -- track's empty playlist before its instrument (a MIDI bounce), then filled with a note.
  local itt = ARDOUR.InterThreadInfo()
  local region = track:bounce_range(0, length, itt, route:nth_processor(0), false, "note")
  if region:isnil() or region:data_type():to_string() ~= "midi" then fail("no MIDI region") end
  local model = region:to_midiregion():model()
  local cmd = model:new_note_diff_command("note")
  -- Middle C from beat 1 for two beats (0.5 s to 1.5 s at the default 120 BPM), velocity 110.
  cmd:add(ARDOUR.LuaAPI.new_noteptr(1, Temporal.Beats(1, 0), Temporal.Beats(2, 0), 60, 110))
  model:apply_command(session, cmd)
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
  print("region: " .. region:name() .. ", " .. region:length():samples() .. " samples, notes "
        .. ARDOUR.LuaAPI.note_list(model):size())

  export("created")
  session:save_state("", false, false, false, false, false)
else
  session = load_session(work .. "/sess", "sess")
  if not session then fail("the saved session did not load") end
  local route = session:route_by_name("Quillon")
  if route:isnil() then fail("the track is gone") end
  local proc = instrument(route)
  local value = ARDOUR.LuaAPI.get_processor_param(proc, volumeParameter)
  print("volume after reload: " .. tostring(value))
  export("reloaded")
  -- Saved as another snapshot: the plug-in's state as it holds it after the reload.
  session:save_state("reloaded", false, false, false, false, false)
end
close_session()
quit()
