// The recorded command answers and event payloads of the settings page's account, sync, diagnostics and update
// parts (tests/pages/fixtures/account-contracts): scripted answers for the bridge double, and the arguments the
// page must send with each case.
import { readFileSync, readdirSync } from 'node:fs';

import { fail, ok } from '../kit/bridge-double.js';

const ROOT = new URL('../fixtures/account-contracts/', import.meta.url);
// The page tests' clock, in Unix seconds; the recorded check times are near it.
export const CONTRACT_NOW_SECONDS = 1797500000;

function readAll(folder, key) {
  const dir = new URL(`${folder}/`, ROOT);
  const entries = readdirSync(dir)
    .filter((file) => file.endsWith('.json'))
    .map((file) => JSON.parse(readFileSync(new URL(file, dir), 'utf8')));
  return new Map(entries.map((entry) => [entry[key], entry]));
}

const commands = readAll('commands', 'command');
const events = readAll('events', 'event');

function caseOf(command, name) {
  const found = commands.get(command)?.cases?.[name];
  if (!found) throw new Error(`no recorded case ${name} of ${command}`);
  return found;
}

const asScript = (answer) => ('error' in answer ? fail(answer.error) : ok(answer.ok));

export const contractCommands = () => [...commands.keys()];
// The scripted answer of one recorded case.
export const answerOf = (command, name) => asScript(caseOf(command, name).answer);
// The arguments the page sends in that case.
export const argsOf = (command, name) => structuredClone(caseOf(command, name).args);
export function payloadOf(event, name) {
  const payloads = events.get(event)?.payloads;
  if (!payloads || !(name in payloads)) throw new Error(`no recorded payload ${name} of ${event}`);
  return structuredClone(payloads[name]);
}
export const payloadNames = (event) => Object.keys(events.get(event).payloads);
// Every recorded command answering as it does while its body is not built.
export const notBuiltAnswers = () =>
  Object.fromEntries(contractCommands().map((command) => [command, answerOf(command, 'not_built')]));
